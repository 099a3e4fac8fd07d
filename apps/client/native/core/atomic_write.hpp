#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string_view>

#include "common/result.hpp"

namespace quorvale {

struct AtomicWriteOptions {
  // Owner-only (0600) from the moment the temporary file exists: key
  // material never sits in a file others can read, even for a moment.
  // Otherwise 0666 less the umask, like any new file.
  bool owner_only = false;
  // Errors name the step that failed ("failed to write: {error}"); without
  // it they are the system's text alone ("Permission denied").
  bool name_failed_step = true;
};

// Replaces `target` (whose directory exists) with exactly `data`: written
// to a fresh hidden temporary file beside it, flushed, then renamed over
// it. The target keeps its old content until the rename, so a crash leaves
// the old or the new content, never a mix; a failed attempt removes its
// temporary file. The temporary name is new and created exclusively, so no
// unrelated file is ever truncated or moved. Errors: "failed to create temp
// file: {error}", "failed to write: {error}", "failed to sync file: {error}",
// "failed to rename temp file: {error}".
Status write_atomically(const std::filesystem::path& target, std::span<const std::uint8_t> data,
                        AtomicWriteOptions options = {});
Status write_atomically(const std::filesystem::path& target, std::string_view text, AtomicWriteOptions options = {});

// Makes renames and removals in `dir` durable; best effort.
void sync_directory(const std::filesystem::path& dir);

}  // namespace quorvale
