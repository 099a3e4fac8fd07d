#include "files/base64.hpp"

#include <array>

namespace quorvale {
namespace {

// File data is no secret kept from its own host, so a table lookup is fine
// here; it is several times faster than the constant-time codec keys use.
constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr std::int8_t kInvalid = -1;

constexpr std::array<std::int8_t, 256> kValues = [] {
  std::array<std::int8_t, 256> values{};
  values.fill(kInvalid);
  for (int i = 0; i < 64; ++i) values[static_cast<unsigned char>(kAlphabet[i])] = static_cast<std::int8_t>(i);
  return values;
}();

// The 6-bit value of each of `count` characters packed into one number; none
// when one is outside the alphabet.
std::optional<std::uint32_t> sextets(const char* text, int count) {
  std::uint32_t packed = 0;
  for (int i = 0; i < count; ++i) {
    std::int8_t value = kValues[static_cast<unsigned char>(text[i])];
    if (value == kInvalid) return std::nullopt;
    packed = packed << 6 | static_cast<std::uint32_t>(value);
  }
  return packed;
}

}  // namespace

std::string to_base64(std::span<const std::uint8_t> bytes) {
  std::string out((bytes.size() + 2) / 3 * 4, '=');
  size_t in = 0;
  size_t at = 0;
  for (; in + 3 <= bytes.size(); in += 3) {
    std::uint32_t group = bytes[in] << 16 | bytes[in + 1] << 8 | bytes[in + 2];
    for (int shift = 18; shift >= 0; shift -= 6) out[at++] = kAlphabet[(group >> shift) & 63];
  }
  size_t left = bytes.size() - in;
  if (left > 0) {
    std::uint32_t group = bytes[in] << 16 | (left == 2 ? bytes[in + 1] << 8 : 0);
    for (size_t i = 0; i <= left; ++i) out[at++] = kAlphabet[(group >> (18 - 6 * i)) & 63];
  }
  return out;
}

std::optional<std::vector<std::uint8_t>> from_base64(std::string_view text) {
  if (text.size() % 4 != 0) return std::nullopt;
  size_t padding = text.ends_with("==") ? 2 : text.ends_with('=') ? 1 : 0;
  size_t whole = text.size() / 4 - (padding > 0 ? 1 : 0);
  std::vector<std::uint8_t> out(whole * 3 + (padding > 0 ? 3 - padding : 0));
  std::uint8_t* at = out.data();
  for (size_t quad = 0; quad < whole; ++quad) {
    auto group = sextets(text.data() + quad * 4, 4);
    if (!group) return std::nullopt;
    *at++ = static_cast<std::uint8_t>(*group >> 16);
    *at++ = static_cast<std::uint8_t>(*group >> 8);
    *at++ = static_cast<std::uint8_t>(*group);
  }
  if (padding > 0) {
    // The last group: 2 or 3 characters for 1 or 2 bytes, the bits left over zero.
    int kept = 4 - static_cast<int>(padding);
    auto group = sextets(text.data() + whole * 4, kept);
    int spare = kept * 6 % 8;
    if (!group || (*group & ((1u << spare) - 1)) != 0) return std::nullopt;
    std::uint32_t bits = *group >> spare;
    if (kept == 3) *at++ = static_cast<std::uint8_t>(bits >> 8);
    *at = static_cast<std::uint8_t>(bits);
  }
  return out;
}

}  // namespace quorvale
