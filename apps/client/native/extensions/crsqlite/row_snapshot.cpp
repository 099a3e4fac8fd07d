/*
 * Loads a table row and its causal length with a single query and keeps the result in memory,
 * keyed by schema address, key type and key bytes. A load for the same three returns at once;
 * otherwise the table's prepared statement is run again with the new key. Column lookups then read
 * the copied values, so load() must succeed before they mean anything.
 */
#include "crsqlite/row_snapshot.hpp"

#include "crsqlite/value_text.hpp"

namespace crsqlite {
namespace {

// Integer 1 and text '1' both give "1" here, so load() compares the key type as well.
std::string key_bytes(sqlite3_value* key) {
  if (sqlite3_value_type(key) == SQLITE_INTEGER) return std::to_string(sqlite3_value_int64(key));
  const void* data = sqlite3_value_type(key) == SQLITE_BLOB ? sqlite3_value_blob(key) : sqlite3_value_text(key);
  // The size is asked for after the text call, which may convert the value and change its length.
  int size = sqlite3_value_bytes(key);
  return data ? std::string(static_cast<const char*>(data), static_cast<size_t>(size)) : std::string();
}

}  // namespace

Result<Stmt*> RowSnapshot::statement_for(sqlite3* db, const TableSchema& schema) {
  if (auto it = statements_.find(schema.name); it != statements_.end()) return &it->second;
  std::string key = "t." + quote_identifier(schema.key);
  std::string sql = "SELECT (SELECT col_version FROM " + schema.clock_table() + " WHERE pk = ?1 AND col = '" +
                    kRowSentinel + "'), " + key + " IS NOT NULL";
  for (const auto& column : schema.columns) sql += ", t." + quote_identifier(column.name);
  // Joining from a one-row subquery yields a row even when the key is not in the table: its
  // columns are then NULL and column 1 is 0. A missing clock entry reads as causal length 0.
  sql += " FROM (SELECT 1) LEFT JOIN main." + quote_identifier(schema.name) + " t ON " + key + " = ?1";
  auto stmt = prepare_owned(db, sql);
  if (!stmt) return stmt.take_error();
  // Map nodes do not move, so the pointer stays valid as other tables are added.
  return &statements_.emplace(schema.name, std::move(*stmt)).first->second;
}

Status RowSnapshot::load(sqlite3* db, const TableSchema& schema, sqlite3_value* key) {
  int type = sqlite3_value_type(key);
  std::string bytes = key_bytes(key);
  if (schema_ == &schema && key_type_ == type && key_ == bytes) return {};

  auto stmt = statement_for(db, schema);
  if (!stmt) return stmt.take_error();
  Stmt& query = **stmt;
  // A load that failed midway leaves the statement active, and SQLite refuses to bind to an active
  // statement.
  sqlite3_reset(query.raw());
  query.bind_value(1, key);
  auto row = query.step();
  if (!row) return row.take_error();
  if (!*row) return fail("row lookup returned nothing");
  causal_length_ = query.int64(0);
  present_ = query.int64(1) != 0;
  values_.clear();
  for (size_t i = 0; i < schema.columns.size(); ++i)
    values_.push_back(value_as_text(query.value(static_cast<int>(i) + 2)));
  // Resetting invalidates the column values, so it comes after they are copied.
  sqlite3_reset(query.raw());
  // The identity is set last, so a failed load leaves the previous row and its key matching.
  schema_ = &schema;
  key_type_ = type;
  key_ = std::move(bytes);
  return {};
}

const std::optional<std::string>* RowSnapshot::value(std::string_view column) const {
  if (!schema_) return nullptr;
  for (size_t i = 0; i < schema_->columns.size(); ++i) {
    if (schema_->columns[i].name == column) return i < values_.size() ? &values_[i] : nullptr;
  }
  return nullptr;
}

}  // namespace crsqlite
