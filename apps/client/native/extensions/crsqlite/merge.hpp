#pragma once

#include "crsqlite/connection.hpp"

namespace crsqlite {

// Merges one change received from another site (the nine values of a
// `crsql_changes` insert, in column order) into its table and the log.
// Nothing is written unless the change is well formed.
Status merge_change(Connection& connection, sqlite3_value** values);

}  // namespace crsqlite
