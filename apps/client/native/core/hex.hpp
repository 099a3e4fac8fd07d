#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.hpp"

namespace quorvale {

// Lowercase, two digits per byte, no separators.
std::string to_hex(std::span<const uint8_t> bytes);

// Accepts either case. Errors: "Odd number of digits" or
// "Invalid character {c} at position {index}" ({c} quoted, index in bytes).
Result<std::vector<uint8_t>> from_hex(std::string_view text);

// Decodes exactly out.size() bytes into a buffer the caller owns and can
// wipe (a secret's hex form); false for any other length or a non-digit.
bool from_hex(std::string_view text, std::span<uint8_t> out);

}  // namespace quorvale
