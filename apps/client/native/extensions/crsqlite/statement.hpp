#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>

#include "common/result.hpp"
#include "crsqlite/api.hpp"

namespace crsqlite {

using quorvale::fail;
using quorvale::Result;
using quorvale::Status;

// A statement borrowed from a cache (reset and unbound when the borrow ends)
// or owned outright (finalized).
class Stmt {
 public:
  Stmt() = default;
  Stmt(sqlite3_stmt* stmt, bool owned) : stmt_(stmt), owned_(owned) {}
  Stmt(Stmt&& other) noexcept;
  Stmt& operator=(Stmt&& other) noexcept;
  ~Stmt();

  Stmt& bind(int index, std::int64_t value);
  Stmt& bind(int index, std::string_view text);
  Stmt& bind_blob(int index, const void* data, int size);
  Stmt& bind_value(int index, sqlite3_value* value);
  Stmt& bind_null(int index);

  // True while a row is there.
  Result<bool> step();
  Status run();

  std::int64_t int64(int column) const { return sqlite3_column_int64(stmt_, column); }
  std::string text(int column) const;
  sqlite3_value* value(int column) const { return sqlite3_column_value(stmt_, column); }
  sqlite3_stmt* raw() const { return stmt_; }

 private:
  void release();
  sqlite3_stmt* stmt_ = nullptr;
  bool owned_ = false;
  int bind_error_ = SQLITE_OK;
};

// Statements the extension runs over and over (merge, trigger support),
// prepared once per connection.
class StatementCache {
 public:
  explicit StatementCache(sqlite3* db) : db_(db) {}
  ~StatementCache() { clear(); }
  StatementCache(const StatementCache&) = delete;
  StatementCache& operator=(const StatementCache&) = delete;

  Result<Stmt> borrow(const std::string& sql);
  void clear();

 private:
  sqlite3* db_;
  std::map<std::string, sqlite3_stmt*, std::less<>> statements_;
};

Result<Stmt> prepare_owned(sqlite3* db, const std::string& sql);
Status exec(sqlite3* db, const std::string& sql);
std::string db_error(sqlite3* db);
// "name" with embedded quotes doubled: safe to splice as an identifier.
std::string quote_identifier(std::string_view name);
// 'text' with embedded quotes doubled: safe to splice as a literal.
std::string quote_text(std::string_view text);

}  // namespace crsqlite
