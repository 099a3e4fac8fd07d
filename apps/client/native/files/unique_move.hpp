#pragma once

#include <filesystem>
#include <string>

#include "common/result.hpp"

namespace quorvale {

// How many numbered names (" (1)" to " (999)") are tried before giving up.
inline constexpr int kMaxNumberedNames = 999;

// Moves the file `source` into `dir` as `name`, or as the first free
// numbered form of it, never replacing anything already there; returns the
// name used. Each try is one atomic no-replace rename. A source on another
// file system is first copied into a hidden file in `dir` (flushed), so the
// final step is still one rename there. Errors: "failed to move file:
// {error}", "failed to copy file: {error}", "no free name for {name}".
Result<std::string> move_to_unique_name(const std::filesystem::path& source, const std::filesystem::path& dir,
                                        const std::string& name);

}  // namespace quorvale
