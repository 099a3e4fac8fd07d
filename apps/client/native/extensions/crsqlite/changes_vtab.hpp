#pragma once

#include <memory>

#include "crsqlite/connection.hpp"

namespace crsqlite {

// Registers `crsql_changes`: reading lists the logged changes of every
// replicated table in (db_version, seq) order; inserting merges a change
// received from another site.
int register_changes_table(sqlite3* db, std::shared_ptr<Connection> connection);

}  // namespace crsqlite
