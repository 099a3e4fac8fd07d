#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"

namespace quorvale {

// Lowercase, two digits per byte, no separators.
std::string to_hex(std::span<const uint8_t> bytes);

// Accepts either case. Errors: "Odd number of digits" or
// "Invalid character {c} at position {index}" ({c} quoted, index in bytes).
Result<std::vector<uint8_t>> from_hex(std::string_view text);

}  // namespace quorvale
