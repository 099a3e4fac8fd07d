#include "crsqlite/row_insert.hpp"

#include <optional>

namespace crsqlite {
namespace {

struct RowEntry {
  std::int64_t causal_length;
  std::int64_t site;
};

Result<std::optional<RowEntry>> row_entry(Connection& c, const TableSchema& schema, sqlite3_value* key) {
  auto find = c.statements().borrow("SELECT col_version, site FROM " + schema.clock_table() +
                                    " WHERE pk = ?1 AND col = '" + kRowSentinel + "'");
  if (!find) return find.take_error();
  find->bind_value(1, key);
  auto row = find->step();
  if (!row) return row.take_error();
  if (!*row) return std::optional<RowEntry>();
  return std::optional<RowEntry>(RowEntry{find->int64(0), find->int64(1)});
}

// The log still held the row alive (a deletion it never saw): every column
// is raised so that the new values win over what peers hold.
Status raise_columns(Connection& c, const TableSchema& schema, sqlite3_value* key, const RowEntry& entry,
                     std::int64_t version) {
  // Columns without an entry are held at version 1 by a row created here.
  const std::int64_t first = entry.site == 0 ? 2 : 1;
  for (const auto& column : schema.columns) {
    auto raise = c.statements().borrow("INSERT INTO " + schema.clock_table() +
                                       " (pk, col, col_version, db_version, site, seq) VALUES (?1, ?2, ?3, ?4, 0, ?5)"
                                       " ON CONFLICT (pk, col) DO UPDATE SET col_version = col_version + 1,"
                                       " db_version = excluded.db_version, site = 0, seq = excluded.seq");
    if (!raise) return raise.take_error();
    raise->bind_value(1, key).bind(2, column.name).bind(3, first).bind(4, version).bind(5, c.next_seq());
    if (auto s = raise->run(); !s) return s;
  }
  return {};
}

}  // namespace

// The row's entry takes a block of places: its own, then one per column,
// which the columns use until they are written again.
Status record_row_insert(Connection& c, const TableSchema& schema, sqlite3_value* key) {
  auto entry = row_entry(c, schema, key);
  if (!entry) return entry.take_error();
  auto version = c.transaction_version();
  if (!version) return version.take_error();
  if (*entry && (*entry)->causal_length % 2 == 1) return raise_columns(c, schema, key, **entry, *version);

  const std::int64_t seq = c.next_seq(static_cast<std::int64_t>(schema.columns.size()) + 1);
  auto write = c.statements().borrow(
      *entry ? "UPDATE " + schema.clock_table() +
                   " SET col_version = col_version + 1, db_version = ?2, site = 0, seq = ?3 WHERE pk = ?1 AND col = '" +
                   kRowSentinel + "'"
             : "INSERT INTO " + schema.clock_table() + " (pk, col, col_version, db_version, site, seq) VALUES (?1, '" +
                   kRowSentinel + "', 1, ?2, 0, ?3)");
  if (!write) return write.take_error();
  write->bind_value(1, key).bind(2, *version).bind(3, seq);
  return write->run();
}

}  // namespace crsqlite
