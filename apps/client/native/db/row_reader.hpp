#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "db/statement.hpp"

namespace quorvale {

// Reads typed columns of the current row. Stored values can come from peers
// through replication, so a value of the wrong type or out of range is an
// error instead of being silently coerced; the first one is kept.
class RowReader {
 public:
  explicit RowReader(const Statement& statement) : statement_(statement) {}

  std::string text(int column) { return std::string(text_view(column)); }
  // Valid until the statement steps on.
  std::string_view text_view(int column);
  std::int64_t int64(int column);
  std::int32_t int32(int column);
  // Stored as an integer; any non-zero value is true.
  bool boolean(int column) { return int32(column) != 0; }

  const std::optional<std::string>& error() const { return error_; }
  // For columns read without a type check (a sealed blob, text or null).
  const Statement& statement() const { return statement_; }

 private:
  bool expect_type(int column, int type, const char* expected);

  const Statement& statement_;
  std::optional<std::string> error_;
};

}  // namespace quorvale
