#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string_view>
#include <vector>

#include "common/result.hpp"
#include "core/atomic_write.hpp"

namespace quorvale {

// Small file helpers for the identity files. Errors are the operating
// system's own text ("Permission denied"), never a file's content.

// The data directory holds the keys and the database of every decrypted
// message: it is created owner-only (0700), its parents as ordinary folders,
// and an existing one that is the user's own is made owner-only too (a
// shared sticky folder such as /tmp is left as it is).
Status create_data_dir(const std::filesystem::path& dir);

// How identity files are replaced (write_atomically): private from the
// first byte, errors in the system's own words.
inline constexpr AtomicWriteOptions kIdentityFileWrite{.owner_only = true, .name_failed_step = false};

Result<std::vector<uint8_t>> read_file(const std::filesystem::path& file);

// True when the file's metadata can be read.
bool file_exists(const std::filesystem::path& file);

// Missing files and other failures are ignored.
void remove_file(const std::filesystem::path& file);

}  // namespace quorvale
