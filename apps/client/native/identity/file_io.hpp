#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string_view>
#include <vector>

#include "core/result.hpp"

namespace quorvale {

// Small file helpers for the identity files. Errors are the operating
// system's own text ("Permission denied"), never a file's content.

// The data directory holds the keys and the database of every decrypted
// message: it is created owner-only (0700), its parents as ordinary folders,
// and an existing one that is the user's own is made owner-only too (a
// shared sticky folder such as /tmp is left as it is).
Status create_data_dir(const std::filesystem::path& dir);

// Replaces `file` whole: the bytes go to a private temporary file in the
// same directory, are flushed, and the temporary is renamed over `file`. A
// crash leaves either the old or the new content, never a mix.
Status write_file_atomically(const std::filesystem::path& file, std::span<const uint8_t> bytes);
Status write_file_atomically(const std::filesystem::path& file, std::string_view text);

Result<std::vector<uint8_t>> read_file(const std::filesystem::path& file);

// True when the file's metadata can be read.
bool file_exists(const std::filesystem::path& file);

// Missing files and other failures are ignored.
void remove_file(const std::filesystem::path& file);

// Makes renames and removals in `dir` durable; best effort.
void sync_directory(const std::filesystem::path& dir);

}  // namespace quorvale
