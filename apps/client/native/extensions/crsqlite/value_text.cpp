/*
 * Turns SQLite values into the text form used in changes and orders two such forms.
 */
#include "crsqlite/value_text.hpp"

#include "crsqlite/sql_values.hpp"

namespace crsqlite {

std::optional<std::string> value_as_text(sqlite3_value* value) {
  switch (sqlite3_value_type(value)) {
    case SQLITE_NULL: return std::nullopt;
    case SQLITE_INTEGER: return std::to_string(sqlite3_value_int64(value));
    case SQLITE_FLOAT: return format_real(sqlite3_value_double(value));
    default: {
      auto* text = sqlite3_value_text(value);
      // Asked for after the text, so the size is that of the converted UTF-8 form.
      int size = sqlite3_value_bytes(value);
      return text ? std::string(reinterpret_cast<const char*>(text), static_cast<size_t>(size)) : std::string();
    }
  }
}

int compare_values(const std::optional<std::string>& a, const std::optional<std::string>& b) {
  // NULL against empty text gives -1, two NULLs give 0.
  if (!a || !b) return (a ? 1 : 0) - (b ? 1 : 0);
  return a->compare(*b) < 0 ? -1 : (a->compare(*b) > 0 ? 1 : 0);
}

}  // namespace crsqlite
