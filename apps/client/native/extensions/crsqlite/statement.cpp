/*
 * Wraps SQLite prepared statements so that they are cleaned up on scope exit and report failures
 * as results. Binds can be chained because a bind error is remembered and returned by the next
 * step(). Owned statements are finalized by their wrapper; borrowed ones belong to the cache,
 * which keeps one per SQL text. The same SQL must therefore not be borrowed again while an earlier
 * borrow is in use.
 */
#include "crsqlite/statement.hpp"

#include <utility>

namespace crsqlite {

// The source is left with a null statement, so its destructor releases nothing.
Stmt::Stmt(Stmt&& other) noexcept
    : stmt_(std::exchange(other.stmt_, nullptr)), owned_(other.owned_), bind_error_(other.bind_error_) {}

Stmt& Stmt::operator=(Stmt&& other) noexcept {
  // Without this check, a self-move would release the statement it is about to keep.
  if (this != &other) {
    release();
    stmt_ = std::exchange(other.stmt_, nullptr);
    owned_ = other.owned_;
    bind_error_ = other.bind_error_;
  }
  return *this;
}

Stmt::~Stmt() { release(); }

void Stmt::release() {
  if (!stmt_) return;
  if (owned_) {
    sqlite3_finalize(stmt_);
  } else {
    // Without the reset, the next borrower's binds would fail; without the clearing, it could
    // inherit old parameter values.
    sqlite3_reset(stmt_);
    sqlite3_clear_bindings(stmt_);
  }
  stmt_ = nullptr;
}

Stmt& Stmt::bind(int index, std::int64_t value) {
  // A later successful bind does not clear the error, so the Stmt stays unusable.
  if (int rc = sqlite3_bind_int64(stmt_, index, value); rc != SQLITE_OK) bind_error_ = rc;
  return *this;
}

Stmt& Stmt::bind(int index, std::string_view text) {
  // SQLITE_TRANSIENT makes SQLite copy the text, so the caller's buffer may go away before the
  // statement runs.
  int rc = sqlite3_bind_text64(stmt_, index, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
  if (rc != SQLITE_OK) bind_error_ = rc;
  return *this;
}

Stmt& Stmt::bind_blob(int index, const void* data, int size) {
  if (int rc = sqlite3_bind_blob(stmt_, index, data, size, SQLITE_TRANSIENT); rc != SQLITE_OK) bind_error_ = rc;
  return *this;
}

Stmt& Stmt::bind_value(int index, sqlite3_value* value) {
  if (int rc = sqlite3_bind_value(stmt_, index, value); rc != SQLITE_OK) bind_error_ = rc;
  return *this;
}

Stmt& Stmt::bind_null(int index) {
  if (int rc = sqlite3_bind_null(stmt_, index); rc != SQLITE_OK) bind_error_ = rc;
  return *this;
}

Result<bool> Stmt::step() {
  if (bind_error_ != SQLITE_OK) return fail(sqlite3_errstr(bind_error_));
  int rc = sqlite3_step(stmt_);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  return fail(db_error(sqlite3_db_handle(stmt_)));
}

// Discards any rows left. Calling it after step() has returned false would execute the statement
// again, as SQLite restarts a finished one.
Status Stmt::run() {
  for (;;) {
    auto row = step();
    if (!row) return row.take_error();
    if (!*row) return {};
  }
}

std::string Stmt::text(int column) const {
  auto* data = sqlite3_column_text(stmt_, column);
  int size = sqlite3_column_bytes(stmt_, column);
  // NULL and empty text both come back as an empty string.
  return data ? std::string(reinterpret_cast<const char*>(data), static_cast<size_t>(size)) : std::string();
}

Result<Stmt> StatementCache::borrow(const std::string& sql) {
  if (auto it = statements_.find(sql); it != statements_.end()) return Stmt(it->second, false);
  sqlite3_stmt* stmt = nullptr;
  // The persistent flag tells SQLite that the statement will be kept for a long time.
  if (sqlite3_prepare_v3(db_, sql.c_str(), -1, SQLITE_PREPARE_PERSISTENT, &stmt, nullptr) != SQLITE_OK) {
    sqlite3_finalize(stmt);
    return fail(db_error(db_));
  }
  statements_.emplace(sql, stmt);
  return Stmt(stmt, false);
}

// No borrow may be live here: its Stmt would later reset a finalized statement.
void StatementCache::clear() {
  for (auto& [sql, stmt] : statements_) sqlite3_finalize(stmt);
  statements_.clear();
}

Result<Stmt> prepare_owned(sqlite3* db, const std::string& sql) {
  sqlite3_stmt* stmt = nullptr;
  if (sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr) != SQLITE_OK) {
    sqlite3_finalize(stmt);
    return fail(db_error(db));
  }
  return Stmt(stmt, true);
}

Status exec(sqlite3* db, const std::string& sql) {
  char* message = nullptr;
  if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &message) == SQLITE_OK) return {};
  // The message is copied before SQLite's buffer is freed.
  std::string error = message ? message : db_error(db);
  sqlite3_free(message);
  return fail(error);
}

std::string db_error(sqlite3* db) { return sqlite3_errmsg(db); }

namespace {
// With a double quote, a"b becomes "a""b".
std::string quote_with(std::string_view text, char quote) {
  std::string out(1, quote);
  for (char c : text) {
    out += c;
    if (c == quote) out += c;
  }
  out += quote;
  return out;
}
}  // namespace

std::string quote_identifier(std::string_view name) { return quote_with(name, '"'); }
std::string quote_text(std::string_view text) { return quote_with(text, '\''); }

}  // namespace crsqlite
