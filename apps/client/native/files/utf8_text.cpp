#include "files/utf8_text.hpp"

#include <locale.h>
#include <cstdint>
#include <cwctype>
#include <optional>

namespace quorvale {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

struct Decoded {
  std::optional<char32_t> code_point;  // empty for an invalid sequence
  size_t length;                       // bytes consumed (at least 1)
};

// Decodes one code point. An invalid sequence consumes its longest valid
// prefix (at least one byte), so each broken piece becomes one U+FFFD as in
// other strict UTF-8 readers.
Decoded decode_one(std::string_view s, size_t i) {
  auto byte = [&](size_t k) { return static_cast<std::uint8_t>(s[k]); };
  std::uint8_t lead = byte(i);
  if (lead < 0x80) return {lead, 1};
  size_t need;
  char32_t cp;
  std::uint8_t low = 0x80, high = 0xBF;  // allowed range of the second byte
  if (lead >= 0xC2 && lead <= 0xDF) {
    need = 1, cp = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    need = 2, cp = lead & 0x0F;
    if (lead == 0xE0) low = 0xA0;   // overlong
    if (lead == 0xED) high = 0x9F;  // surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    need = 3, cp = lead & 0x07;
    if (lead == 0xF0) low = 0x90;   // overlong
    if (lead == 0xF4) high = 0x8F;  // above U+10FFFF
  } else {
    return {std::nullopt, 1};
  }
  for (size_t k = 1; k <= need; ++k) {
    if (i + k >= s.size()) return {std::nullopt, k};
    std::uint8_t b = byte(i + k);
    bool fits = k == 1 ? (b >= low && b <= high) : (b & 0xC0) == 0x80;
    if (!fits) return {std::nullopt, k};
    cp = (cp << 6) | (b & 0x3F);
  }
  return {cp, need + 1};
}

void append_utf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// The process locale may be "C", whose case tables cover ASCII only.
locale_t unicode_ctype() {
  static locale_t locale = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
  return locale;
}

// Calls `emit(out, code point)` for each code point, U+FFFD for each broken piece.
template <class Emit>
std::string transcode(std::string_view bytes, Emit emit) {
  std::string out;
  out.reserve(bytes.size());
  for (size_t i = 0; i < bytes.size();) {
    Decoded d = decode_one(bytes, i);
    emit(out, d.code_point ? *d.code_point : kReplacement);
    i += d.length;
  }
  return out;
}

}  // namespace

std::string lossy_utf8(std::string_view bytes) { return transcode(bytes, append_utf8); }

std::string drop_code_points(std::string_view bytes, bool (*drop)(char32_t)) {
  return transcode(bytes, [drop](std::string& out, char32_t cp) {
    if (!drop(cp)) append_utf8(out, cp);
  });
}

std::string lower_utf8(std::string_view text) {
  locale_t locale = unicode_ctype();
  auto lower = [locale](char32_t cp) -> char32_t {
    if (cp < 0x80) return (cp >= 'A' && cp <= 'Z') ? cp + ('a' - 'A') : cp;
    if (!locale) return cp;
    return static_cast<char32_t>(towlower_l(static_cast<wint_t>(cp), locale));
  };
  return transcode(text, [lower](std::string& out, char32_t cp) { append_utf8(out, lower(cp)); });
}

}  // namespace quorvale
