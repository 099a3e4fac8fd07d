#pragma once

#include "crsqlite/connection.hpp"

namespace crsqlite {

// Merges one change received from another site (the nine values of a
// `crsql_changes` insert, in column order) into its table and the log.
// Nothing is written unless the change is well formed.
//
// Rules, the same on every site so that merging is commutative and
// idempotent: the larger causal length wins for the row's existence (odd
// alive, even deleted; a newer life drops the older life's column entries);
// within one life, per column, the larger col_version wins, then the larger
// value (as travelling text, NULL lowest); an equal value changes nothing.
// A merged entry keeps its origin site and takes the local transaction's
// db_version, so it is passed on to others but never back to its origin.
Status merge_change(Connection& connection, sqlite3_value** values);

}  // namespace crsqlite
