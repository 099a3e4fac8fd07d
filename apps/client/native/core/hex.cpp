/*
 * Converts between bytes and hex text. One decoder allocates its result and explains a failure,
 * the other fills the caller's buffer and answers only true or false. The explaining one quotes
 * the offending character through quote_character, which uses utf8_error to keep the sentence
 * valid UTF-8.
 */
#include "core/hex.hpp"

#include <cstdio>

#include "common/hex_digit.hpp"
#include "core/utf8_check.hpp"

namespace quorvale {
namespace {

// Judges by the high bits of the lead alone. Stray continuation bytes and F8..FF fall through to
// 1, and overlong or out-of-range forms are left for utf8_error to reject.
size_t utf8_length(unsigned char lead) {
  if (lead < 0x80) return 1;
  if ((lead >> 5) == 0x6) return 2;
  if ((lead >> 4) == 0xE) return 3;
  if ((lead >> 3) == 0x1E) return 4;
  return 1;
}

// The character at `index`, quoted and escaped so that a control
// character cannot break the line the error ends up in.
std::string quote_character(std::string_view text, size_t index) {
  auto lead = static_cast<unsigned char>(text[index]);
  std::string inner;
  switch (lead) {
    case '\'': inner = "\\'"; break;
    case '\\': inner = "\\\\"; break;
    case '\n': inner = "\\n"; break;
    case '\r': inner = "\\r"; break;
    case '\t': inner = "\\t"; break;
    case '\0': inner = "\\0"; break;
    default:
      if (lead < 0x20 || lead == 0x7f || lead >= 0x80) {
        size_t length = lead >= 0x80 ? utf8_length(lead) : 1;
        std::string_view character = text.substr(index, length);
        // Only a whole, valid character is copied: the sentence must stay UTF-8.
        if (lead >= 0x80 && character.size() == length &&
            !utf8_error({reinterpret_cast<const uint8_t*>(character.data()), character.size()})) {
          inner = std::string(character);
        } else {
          char escaped[12];
          std::snprintf(escaped, sizeof escaped, "\\u{%x}", lead);
          inner = escaped;
        }
      } else {
        inner = std::string(1, static_cast<char>(lead));
      }
  }
  return "'" + inner + "'";
}

}  // namespace

std::string to_hex(std::span<const uint8_t> bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text(bytes.size() * 2, '0');
  for (size_t i = 0; i < bytes.size(); ++i) {
    text[2 * i] = kDigits[bytes[i] >> 4];
    text[2 * i + 1] = kDigits[bytes[i] & 0xF];
  }
  return text;
}

Result<std::vector<uint8_t>> from_hex(std::string_view text) {
  if (text.size() % 2 != 0) return fail("Odd number of digits");
  std::vector<uint8_t> bytes(text.size() / 2);
  for (size_t i = 0; i < text.size(); i += 2) {
    int high = hex_digit_value(text[i]);
    if (high < 0) return fail("Invalid character " + quote_character(text, i) + " at position " + std::to_string(i));
    int low = hex_digit_value(text[i + 1]);
    if (low < 0) {
      return fail("Invalid character " + quote_character(text, i + 1) + " at position " + std::to_string(i + 1));
    }
    // For "00ab" at i = 2 the digits 10 and 11 give 10 << 4 | 11 = 0xab, stored at index 1.
    bytes[i / 2] = static_cast<uint8_t>(high << 4 | low);
  }
  return bytes;
}

bool from_hex(std::string_view text, std::span<uint8_t> out) {
  // This check also keeps the index 2 * i + 1 inside the text: 32 output bytes need exactly 64
  // digits.
  if (text.size() != out.size() * 2) return false;
  for (size_t i = 0; i < out.size(); ++i) {
    int high = hex_digit_value(text[2 * i]);
    int low = hex_digit_value(text[2 * i + 1]);
    // The bytes decoded before the bad digit stay in `out`.
    if (high < 0 || low < 0) return false;
    out[i] = static_cast<uint8_t>(high << 4 | low);
  }
  return true;
}

}  // namespace quorvale
