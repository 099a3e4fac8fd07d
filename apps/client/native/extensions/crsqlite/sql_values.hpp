#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

// Pure value rules of the change exchange, free of any SQLite call so they
// can be checked on their own.
namespace crsqlite {

// A primary-key value as it travels: the SQL literal that quote() gives.
struct Blob {
  std::vector<std::uint8_t> bytes;
};
using KeyValue = std::variant<std::int64_t, std::string, Blob>;

// Accepts exactly the forms quote() produces for a key: 'text' (quotes
// doubled), X'hex' and a decimal integer. Anything else is refused, so
// outside text never reaches SQL as anything but a bound value.
std::optional<KeyValue> parse_key_literal(std::string_view literal);

// The one text form of an integer ("-12", never "+12" or "012"), so that
// every site compares and stores the same thing.
bool is_canonical_integer(std::string_view text);

// A real as text that reads back to the same double.
std::string format_real(double value);

}  // namespace crsqlite
