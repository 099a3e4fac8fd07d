/*
 * Validates UTF-8 one sequence at a time. classify maps a lead byte to its length and the range of
 * its second byte, first_utf8_sequence measures how far the bytes fit, and utf8_error walks the
 * input until a sequence is not valid.
 */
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
  // C0 and C1 are left out because they could only begin overlong forms.
  if (lead >= 0xC2 && lead <= 0xDF) return Lead{2, 0x80, 0xBF};
  if (lead == 0xE0) return Lead{3, 0xA0, 0xBF};
  if ((lead >= 0xE1 && lead <= 0xEC) || lead == 0xEE || lead == 0xEF) return Lead{3, 0x80, 0xBF};
  if (lead == 0xED) return Lead{3, 0x80, 0x9F};
  if (lead == 0xF0) return Lead{4, 0x90, 0xBF};
  if (lead >= 0xF1 && lead <= 0xF3) return Lead{4, 0x80, 0xBF};
  if (lead == 0xF4) return Lead{4, 0x80, 0x8F};
  return std::nullopt;
}

}  // namespace

Utf8Sequence first_utf8_sequence(std::span<const uint8_t> bytes) {
  using Kind = Utf8Sequence::Kind;
  // Reads bytes[0] unchecked, so the span must not be empty; the loop condition in utf8_error
  // guarantees that.
  if (bytes[0] < 0x80) return {1, Kind::Valid};
  auto lead = classify(bytes[0]);
  if (!lead) return {1, Kind::Invalid};
  // Count how many bytes after the lead belong to a well-formed prefix.
  size_t good = 1;
  while (good < lead->length && good < bytes.size()) {
    uint8_t next = bytes[good];
    bool fits = good == 1 ? next >= lead->second_min && next <= lead->second_max : is_continuation(next);
    // For e2 82 41, `good` is 2 when 41 fails to fit, so the broken part is 2 bytes long.
    if (!fits) return {good, Kind::Invalid};
    ++good;
  }
  return {good, good < lead->length ? Kind::CutShort : Kind::Valid};
}

std::optional<std::string> utf8_error(std::span<const uint8_t> bytes) {
  for (size_t i = 0; i < bytes.size();) {
    auto sequence = first_utf8_sequence(bytes.subspan(i));
    if (sequence.kind == Utf8Sequence::Kind::Invalid) {
      return "invalid utf-8 sequence of " + std::to_string(sequence.length) + " bytes from index " + std::to_string(i);
    }
    if (sequence.kind == Utf8Sequence::Kind::CutShort) {
      return "incomplete utf-8 byte sequence from index " + std::to_string(i);
    }
    // The length is at least 1, so the loop moves forward.
    i += sequence.length;
  }
  return std::nullopt;
}

}  // namespace quorvale
