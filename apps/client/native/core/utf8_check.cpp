#include "core/utf8_check.hpp"

namespace quorvale {
namespace {

bool is_continuation(uint8_t byte) { return (byte & 0xC0) == 0x80; }

// Allowed range of the byte after the lead (excludes overlong forms,
// surrogates and code points above U+10FFFF); other continuations are 80..BF.
struct Lead {
  size_t length;
  uint8_t second_min;
  uint8_t second_max;
};

std::optional<Lead> classify(uint8_t lead) {
  if (lead >= 0xC2 && lead <= 0xDF) return Lead{2, 0x80, 0xBF};
  if (lead == 0xE0) return Lead{3, 0xA0, 0xBF};
  if ((lead >= 0xE1 && lead <= 0xEC) || lead == 0xEE || lead == 0xEF) return Lead{3, 0x80, 0xBF};
  if (lead == 0xED) return Lead{3, 0x80, 0x9F};
  if (lead == 0xF0) return Lead{4, 0x90, 0xBF};
  if (lead >= 0xF1 && lead <= 0xF3) return Lead{4, 0x80, 0xBF};
  if (lead == 0xF4) return Lead{4, 0x80, 0x8F};
  return std::nullopt;
}

std::string invalid(size_t valid_bytes, size_t index) {
  return "invalid utf-8 sequence of " + std::to_string(valid_bytes) + " bytes from index " + std::to_string(index);
}

}  // namespace

std::optional<std::string> utf8_error(std::span<const uint8_t> bytes) {
  size_t i = 0;
  while (i < bytes.size()) {
    if (bytes[i] < 0x80) {
      ++i;
      continue;
    }
    auto lead = classify(bytes[i]);
    if (!lead) return invalid(1, i);
    // Count how many bytes after the lead belong to a well-formed prefix.
    size_t good = 1;
    while (good < lead->length && i + good < bytes.size()) {
      uint8_t next = bytes[i + good];
      bool fits = good == 1 ? next >= lead->second_min && next <= lead->second_max : is_continuation(next);
      if (!fits) return invalid(good, i);
      ++good;
    }
    if (good < lead->length) return "incomplete utf-8 byte sequence from index " + std::to_string(i);
    i += lead->length;
  }
  return std::nullopt;
}

}  // namespace quorvale
