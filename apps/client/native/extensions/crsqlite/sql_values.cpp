/*
 * Converts between travelling text and typed values, refusing input that is not in an accepted
 * form. A key literal is told apart by its first and last characters, then unescaped, hex-decoded
 * or parsed as an integer. Failure is an empty optional, never a partial value.
 */
#include "crsqlite/sql_values.hpp"

#include <charconv>
#include <cstdio>

#include "common/hex_digit.hpp"

namespace crsqlite {
namespace {

// Takes the text without its outer quotes. Each inner quote must be followed by another, and the
// pair gives one: it''s becomes it's, while a'b is refused.
std::optional<std::string> parse_text(std::string_view body) {
  std::string out;
  out.reserve(body.size());
  for (size_t i = 0; i < body.size(); ++i) {
    if (body[i] == '\'') {
      if (i + 1 >= body.size() || body[i + 1] != '\'') return std::nullopt;
      ++i;
    }
    out += body[i];
  }
  return out;
}

std::optional<Blob> parse_hex(std::string_view hex) {
  if (hex.size() % 2 != 0) return std::nullopt;
  Blob blob;
  blob.bytes.reserve(hex.size() / 2);
  for (size_t i = 0; i < hex.size(); i += 2) {
    int high = quorvale::hex_digit_value(hex[i]);
    int low = quorvale::hex_digit_value(hex[i + 1]);
    if (high < 0 || low < 0) return std::nullopt;
    // For "fF" this is 15 * 16 + 15 = 255.
    blob.bytes.push_back(static_cast<std::uint8_t>(high * 16 + low));
  }
  return blob;
}

}  // namespace

std::optional<KeyValue> parse_key_literal(std::string_view literal) {
  // The minimum length stops a lone quote from serving as both the opening and the closing one.
  if (literal.size() >= 2 && literal.front() == '\'' && literal.back() == '\'') {
    auto text = parse_text(literal.substr(1, literal.size() - 2));
    if (!text) return std::nullopt;
    return KeyValue(std::move(*text));
  }
  if (literal.size() >= 3 && (literal[0] == 'X' || literal[0] == 'x') && literal[1] == '\'' && literal.back() == '\'') {
    // X'00fF' has 7 characters; dropping the X and both quotes leaves the 4 digits.
    auto blob = parse_hex(literal.substr(2, literal.size() - 3));
    if (!blob) return std::nullopt;
    return KeyValue(std::move(*blob));
  }
  if (is_canonical_integer(literal)) {
    std::int64_t value = 0;
    // The result needs no check, as is_canonical_integer() has already parsed the same text in
    // full.
    std::from_chars(literal.data(), literal.data() + literal.size(), value);
    return KeyValue(value);
  }
  return std::nullopt;
}

bool is_canonical_integer(std::string_view text) {
  std::int64_t value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // Refuses overflow and trailing characters, such as the ".0" of "7.0".
  if (error != std::errc() || end != text.data() + text.size()) return false;
  char printed[24];
  auto [printed_end, print_error] = std::to_chars(printed, printed + sizeof printed, value);
  // Printing the number back exposes other spellings: "007" prints as "7" and "-0" as "0". The
  // longest int64 takes 20 characters, so the buffer suffices.
  return print_error == std::errc() && std::string_view(printed, static_cast<size_t>(printed_end - printed)) == text;
}

std::string format_real(double value) {
  char buffer[32];
  // 17 significant digits identify any finite double: 0.1 gives 0.10000000000000001. A whole
  // number gets no decimal point, so 2.0 gives "2".
  int size = std::snprintf(buffer, sizeof buffer, "%.17g", value);
  return std::string(buffer, static_cast<size_t>(size));
}

}  // namespace crsqlite
