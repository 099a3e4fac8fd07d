#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <sqlite3.h>

#include "common/result.hpp"

namespace quorvale {

// A borrowed prepared statement from the connection's cache. Bindings and
// the cursor are cleared when the borrow ends so the next user starts clean.
class Statement {
 public:
  explicit Statement(sqlite3_stmt* stmt) : stmt_(stmt) {}
  Statement(Statement&& other) noexcept : stmt_(other.stmt_) { other.stmt_ = nullptr; }
  Statement& operator=(Statement&&) = delete;
  ~Statement();

  // Parameters are 1-based as in SQL ("?1").
  Statement& bind(int index, std::string_view text);
  Statement& bind(int index, std::int64_t value);
  Statement& bind(int index, const std::optional<std::string>& text);
  Statement& bind_blob(int index, const std::vector<std::uint8_t>& bytes);
  Statement& bind_null(int index);
  // A bind failure (an out-of-range index, out of memory) surfaces at step().

  // True while a row is available; false when done.
  Result<bool> step();
  // Runs a statement that returns no rows to completion.
  Status run();
  // Back to the start for another run; bindings stay until rebound.
  void reset() { sqlite3_reset(stmt_); }

  int column_type(int column) const { return sqlite3_column_type(stmt_, column); }
  std::string column_text(int column) const;
  // Valid until the next step or reset.
  std::string_view column_text_view(int column) const;
  std::optional<std::string> column_optional_text(int column) const;
  std::int64_t column_int(int column) const { return sqlite3_column_int64(stmt_, column); }
  std::vector<std::uint8_t> column_blob(int column) const;

  sqlite3_stmt* raw() const { return stmt_; }
  std::string error_message() const;

 private:
  void note_bind(int rc);
  sqlite3_stmt* stmt_;
  int bind_error_ = SQLITE_OK;
};

}  // namespace quorvale
