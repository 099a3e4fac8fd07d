/*
 * Reads a table's columns from SQLite and turns them into the schema that the rest of the
 * extension works from, or explains why the table cannot be replicated. The name and kind of table
 * are checked first, then each column in turn, and the number of key columns last. The first
 * problem found ends the read, so a returned schema has passed all checks.
 */
#include "crsqlite/table_schema.hpp"

#include <algorithm>
#include <cctype>

namespace crsqlite {
namespace {

std::string upper(std::string text) {
  // The unsigned char parameter matters: toupper() is undefined for negative values.
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::toupper(c); });
  return text;
}

// SQLite's rules for the affinity of a declared column type.
Affinity affinity_of(const std::string& declared) {
  std::string type = upper(declared);
  // The order of the tests decides: "FLOATING POINT" contains INT and so is Integer, not Real. A
  // type that matches nothing, such as DECIMAL, ends up Numeric.
  if (type.find("INT") != std::string::npos) return Affinity::Integer;
  if (type.find("CHAR") != std::string::npos || type.find("CLOB") != std::string::npos ||
      type.find("TEXT") != std::string::npos) {
    return Affinity::Text;
  }
  if (type.empty() || type.find("BLOB") != std::string::npos) return Affinity::Blob;
  if (type.find("REAL") != std::string::npos || type.find("FLOA") != std::string::npos ||
      type.find("DOUB") != std::string::npos) {
    return Affinity::Real;
  }
  return Affinity::Numeric;
}

Status check_is_plain_table(sqlite3* db, const std::string& table) {
  // Views are not found, and the name must match the stored spelling, case included.
  auto stmt = prepare_owned(db, "SELECT sql FROM main.sqlite_schema WHERE type = 'table' AND name = ?1");
  if (!stmt) return stmt.take_error();
  stmt->bind(1, table);
  auto row = stmt->step();
  if (!row) return row.take_error();
  if (!*row) return fail("no such table: " + table);
  // Virtual tables are also listed with type 'table', so only their SQL tells them apart.
  if (upper(stmt->text(0)).rfind("CREATE VIRTUAL", 0) == 0) return fail("cannot replicate virtual table " + table);
  return {};
}

}  // namespace

// Matches case exactly. The key column is held apart from the others, so looking it up here gives
// null.
const Column* TableSchema::find_column(std::string_view column) const {
  for (const auto& c : columns) {
    if (c.name == column) return &c;
  }
  return nullptr;
}

// The name comes back already quoted, ready to splice into SQL: items gives "crsql_clock__items".
std::string TableSchema::clock_table() const { return quote_identifier("crsql_clock__" + name); }

Result<TableSchema> read_table_schema(sqlite3* db, const std::string& table) {
  // Keeps out SQLite's internal tables and the extension's own, such as crsql_sites and the clock
  // tables.
  if (table.rfind("sqlite_", 0) == 0 || table.rfind("crsql_", 0) == 0) return fail("cannot replicate table " + table);
  if (auto s = check_is_plain_table(db, table); !s) return s.take_error();

  auto stmt = prepare_owned(
      db, "SELECT name, type, \"notnull\", dflt_value IS NOT NULL, pk FROM pragma_table_info(?1, 'main')");
  if (!stmt) return stmt.take_error();
  stmt->bind(1, table);
  TableSchema schema{table, {}, {}};
  int key_columns = 0;
  for (;;) {
    auto row = stmt->step();
    if (!row) return row.take_error();
    if (!*row) break;
    std::string name = stmt->text(0);
    // pk is the column's position within the key, counted from 1, and 0 outside it. A composite
    // key overwrites schema.key here and is refused after the loop.
    if (stmt->int64(4) != 0) {
      ++key_columns;
      schema.key = name;
      schema.key_affinity = affinity_of(stmt->text(1));
      // Skips the checks below, so a BLOB key is allowed.
      continue;
    }
    Column column{name, affinity_of(stmt->text(1)), stmt->int64(2) != 0};
    if (column.not_null && stmt->int64(3) == 0) {
      return fail("column " + name + " of " + table + " is NOT NULL without a default");
    }
    // A column declared without a type has Blob affinity too and is refused here.
    if (column.affinity == Affinity::Blob) {
      return fail("column " + name + " of " + table + " has no text or numeric type; values travel as text");
    }
    // The clock table stores this name in col for the row's own entry, so a real column of that
    // name would collide with it.
    if (name == kRowSentinel) return fail("column name " + name + " is reserved");
    schema.columns.push_back(std::move(column));
  }
  if (key_columns != 1) return fail("table " + table + " needs exactly one primary-key column");
  return schema;
}

}  // namespace crsqlite
