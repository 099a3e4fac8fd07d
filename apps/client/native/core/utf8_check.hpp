#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace quorvale {

// None for valid UTF-8; otherwise a description of the first invalid
// sequence ("invalid utf-8 sequence of 1 bytes from index 3",
// "incomplete utf-8 byte sequence from index 5").
std::optional<std::string> utf8_error(std::span<const uint8_t> bytes);

}  // namespace quorvale
