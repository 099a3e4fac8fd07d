#pragma once

#include <string>
#include <vector>

#include "crsqlite/table_schema.hpp"

// The change log of a replicated table and the triggers that fill it.
//
// Log rows: (pk, col) → col_version, db_version, site, seq. The row-existence
// entry (col = kRowSentinel) holds the causal length; column entries exist
// only while the row does. A row this site created (site 0, odd length)
// holds every column it has no entry for at version 1, in its entry's
// version and at its entry's seq + 1 + the column's index: an insert writes
// one entry, not one per column. The triggers are TEMP: they live only in
// connections that loaded the extension, so a connection without it can
// still write the table, and open() records what such writes left behind.
namespace crsqlite {

Status create_bookkeeping(sqlite3* db);
Result<std::vector<std::string>> replicated_table_names(sqlite3* db);

Status create_change_log(sqlite3* db, const TableSchema& schema);
// Stores the column list; gives the columns that appeared since last time.
// Log entries of columns that disappeared are dropped.
Result<std::vector<std::string>> store_column_list(sqlite3* db, const TableSchema& schema);

Status install_triggers(sqlite3* db, const TableSchema& schema);
Status drop_triggers(sqlite3* db, const std::string& table);

// Logs rows, deletions and the values of `new_columns` that the log does
// not reflect yet: the history before conversion, new columns after an
// ALTER, and writes made by connections without the extension.
Status record_untracked(sqlite3* db, const TableSchema& schema, const std::vector<std::string>& new_columns);

}  // namespace crsqlite
