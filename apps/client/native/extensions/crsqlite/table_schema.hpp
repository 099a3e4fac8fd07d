#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "crsqlite/statement.hpp"

namespace crsqlite {

enum class Affinity { Integer, Text, Real, Numeric, Blob };

struct Column {
  std::string name;
  Affinity affinity;
  bool not_null;
};

// What the extension needs to know about one replicated table.
struct TableSchema {
  std::string name;
  std::string key;  // the one primary-key column
  Affinity key_affinity = Affinity::Blob;
  std::vector<Column> columns;  // every other column, in table order

  const Column* find_column(std::string_view column) const;
  std::string clock_table() const;  // quoted name of its change log
};

// The clock's name for the row-existence entry, whose version is the
// row's causal length (odd while the row exists, even once deleted).
inline constexpr const char* kRowSentinel = "-1";

// Reads and checks a table of the main database: a single-column primary
// key and, so that a row can be created from its key alone, a default for
// every NOT NULL column. Values travel as text, so blob columns are refused.
Result<TableSchema> read_table_schema(sqlite3* db, const std::string& table);

}  // namespace crsqlite
