/*
 * Checks the stored type of a column before reading it, so SQLite has no chance to convert the
 * value. A mismatch is recorded in `error_`, and from then on reads return empty or 0 without
 * touching the statement; a caller can read a whole row and check error() once.
 */
#include "db/row_reader.hpp"

#include <limits>

namespace quorvale {
namespace {

const char* type_name(int type) {
  switch (type) {
    case SQLITE_INTEGER: return "integer";
    case SQLITE_FLOAT: return "real";
    case SQLITE_TEXT: return "text";
    case SQLITE_BLOB: return "blob";
    default: return "null";
  }
}

}  // namespace

bool RowReader::expect_type(int column, int type, const char* expected) {
  if (error_) return false;
  int found = statement_.column_type(column);
  if (found == type) return true;
  error_ = "column " + std::to_string(column) + ": expected " + expected + ", found " + type_name(found);
  return false;
}

std::string_view RowReader::text_view(int column) {
  if (!expect_type(column, SQLITE_TEXT, "text")) return {};
  return statement_.column_text_view(column);
}

std::int64_t RowReader::int64(int column) {
  if (!expect_type(column, SQLITE_INTEGER, "integer")) return 0;
  return statement_.column_int(column);
}

std::int32_t RowReader::int32(int column) {
  // A failed read gives 0, which passes the range check, so the earlier error is not overwritten.
  std::int64_t value = int64(column);
  if (value < std::numeric_limits<std::int32_t>::min() || value > std::numeric_limits<std::int32_t>::max()) {
    error_ = "column " + std::to_string(column) + ": integer " + std::to_string(value) + " out of range for i32";
    return 0;
  }
  return static_cast<std::int32_t>(value);
}

}  // namespace quorvale
