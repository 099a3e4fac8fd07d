/*
 * Wraps the SQLite calls on one borrowed statement: values are bound, step or run moves the
 * cursor, and the column methods read the current row. Bind calls can be chained because a failure
 * is kept in bind_error_ and returned by step before SQLite runs anything. The destructor resets
 * and unbinds but doesn't finalize, since the statement is only borrowed.
 */
#include "db/statement.hpp"

namespace quorvale {

Statement::~Statement() {
  // A moved-from Statement holds null and leaves the cleanup to its new owner.
  if (stmt_) {
    sqlite3_reset(stmt_);
    sqlite3_clear_bindings(stmt_);
  }
}

void Statement::note_bind(int rc) {
  // The first failure stays: later binds don't replace it, and neither does reset().
  if (rc != SQLITE_OK && bind_error_ == SQLITE_OK) bind_error_ = rc;
}

Statement& Statement::bind(int index, std::string_view text) {
  // SQLITE_TRANSIENT makes SQLite copy the text, so the caller's buffer need not outlive this
  // call.
  note_bind(sqlite3_bind_text64(stmt_, index, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8));
  return *this;
}

Statement& Statement::bind(int index, std::int64_t value) {
  note_bind(sqlite3_bind_int64(stmt_, index, value));
  return *this;
}

Statement& Statement::bind(int index, const std::optional<std::string>& text) {
  return text ? bind(index, std::string_view(*text)) : bind_null(index);
}

Statement& Statement::bind_blob(int index, const std::vector<std::uint8_t>& bytes) {
  // A zero-length blob is still a blob, not NULL.
  note_bind(sqlite3_bind_blob64(stmt_, index, bytes.empty() ? "" : static_cast<const void*>(bytes.data()), bytes.size(),
                                SQLITE_TRANSIENT));
  return *this;
}

Statement& Statement::bind_null(int index) {
  note_bind(sqlite3_bind_null(stmt_, index));
  return *this;
}

Result<bool> Statement::step() {
  if (bind_error_ != SQLITE_OK) return fail(sqlite3_errstr(bind_error_));
  int rc = sqlite3_step(stmt_);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  return fail(error_message());
}

Status Statement::run() {
  for (;;) {
    auto row = step();
    if (!row) return row.take_error();
    if (!*row) return {};
  }
}

std::string Statement::column_text(int column) const { return std::string(column_text_view(column)); }

std::string_view Statement::column_text_view(int column) const {
  auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, column));
  if (!text) return {};
  // The size is asked for after the text, because fetching the text may convert the value and
  // change its length.
  return std::string_view(text, static_cast<size_t>(sqlite3_column_bytes(stmt_, column)));
}

std::optional<std::string> Statement::column_optional_text(int column) const {
  // Checked first because column_text turns NULL into an empty string.
  if (sqlite3_column_type(stmt_, column) == SQLITE_NULL) return std::nullopt;
  return column_text(column);
}

std::vector<std::uint8_t> Statement::column_blob(int column) const {
  auto* data = static_cast<const std::uint8_t*>(sqlite3_column_blob(stmt_, column));
  auto size = static_cast<size_t>(sqlite3_column_bytes(stmt_, column));
  if (!data) return {};
  return std::vector<std::uint8_t>(data, data + size);
}

std::string Statement::error_message() const { return sqlite3_errmsg(sqlite3_db_handle(stmt_)); }

}  // namespace quorvale
