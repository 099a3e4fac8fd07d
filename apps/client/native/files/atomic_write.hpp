#pragma once

#include <cstdint>
#include <filesystem>
#include <vector>

#include "core/result.hpp"

namespace quorvale {

// Replaces `target` (whose directory exists) with exactly `data`: written
// to a fresh hidden temporary file beside it, flushed, then renamed over
// it. The target keeps its old content until the rename; a failed attempt
// removes its temporary file. The temporary name is new and created
// exclusively, so no unrelated file is ever truncated or moved.
Status write_atomically(const std::filesystem::path& target, const std::vector<std::uint8_t>& data);

}  // namespace quorvale
