#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "crsqlite/statement.hpp"
#include "crsqlite/table_schema.hpp"

namespace crsqlite {

// The current state of one row (causal length, values as they travel),
// read once per key while a reader walks the log: the log lists a row's
// columns next to each other, so most lookups are answered from here.
class RowSnapshot {
 public:
  RowSnapshot() = default;
  RowSnapshot(const RowSnapshot&) = delete;
  RowSnapshot& operator=(const RowSnapshot&) = delete;

  Status load(sqlite3* db, const TableSchema& schema, sqlite3_value* key);
  // A new scan reads rows afresh: they may have changed since the last one.
  void forget() { schema_ = nullptr; }

  bool present() const { return present_; }
  std::int64_t causal_length() const { return causal_length_; }
  // Null for a column the table does not have.
  const std::optional<std::string>* value(std::string_view column) const;

 private:
  Result<Stmt*> statement_for(sqlite3* db, const TableSchema& schema);

  std::map<std::string, Stmt> statements_;  // by table
  const TableSchema* schema_ = nullptr;
  int key_type_ = SQLITE_NULL;
  std::string key_;
  bool present_ = false;
  std::int64_t causal_length_ = 0;
  std::vector<std::optional<std::string>> values_;
};

}  // namespace crsqlite
