#pragma once

#include <optional>
#include <string>

#include "crsqlite/api.hpp"

namespace crsqlite {

// A column value as it travels in a change: NULL or text, integers in
// decimal. Both sides compare values in this form, so ties break alike.
std::optional<std::string> value_as_text(sqlite3_value* value);

// NULL sorts first, then texts byte by byte.
int compare_values(const std::optional<std::string>& a, const std::optional<std::string>& b);

}  // namespace crsqlite
