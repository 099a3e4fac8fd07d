#pragma once

#include "crsqlite/connection.hpp"

namespace crsqlite {

// Logs a row that (re)appeared through a local insert. Called once per row
// from the insert trigger: a few cached statements cost far less than a
// trigger body that SQLite runs in a frame of its own for every row.
Status record_row_insert(Connection& connection, const TableSchema& schema, sqlite3_value* key);

}  // namespace crsqlite
