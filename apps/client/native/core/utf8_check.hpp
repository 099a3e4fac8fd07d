#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace quorvale {

// The first sequence of a non-empty byte span. A broken one is the longest
// start of a character that cannot be completed (at least one byte): readers
// that replace broken text show it as one U+FFFD and go on after it.
struct Utf8Sequence {
  enum class Kind { Valid, Invalid, CutShort };  // CutShort: the bytes ended mid-character
  std::size_t length;
  Kind kind;
};
Utf8Sequence first_utf8_sequence(std::span<const uint8_t> bytes);

// None for valid UTF-8; otherwise a description of the first invalid
// sequence ("invalid utf-8 sequence of 1 bytes from index 3",
// "incomplete utf-8 byte sequence from index 5").
std::optional<std::string> utf8_error(std::span<const uint8_t> bytes);

}  // namespace quorvale
