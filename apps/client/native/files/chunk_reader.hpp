#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "common/result.hpp"

namespace quorvale {

// The most one call returns, so a caller cannot make the host allocate more.
inline constexpr std::uint64_t kMaxChunkBytes = 262'144;

// One read of up to min(length, kMaxChunkBytes) bytes at `offset`; fewer at
// the end of the file, none at or past it. No handle outlives the call.
Result<std::vector<std::uint8_t>> read_chunk(const std::string& path, std::uint64_t offset, std::uint64_t length);

}  // namespace quorvale
