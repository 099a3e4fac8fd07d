#include "db/replication_setup.hpp"

#include "db/database.hpp"

namespace quorvale {

bool messages_replicated(Database& db) {
  sqlite3_stmt* stmt = nullptr;
  // Not cached: on a new file the table does not exist yet.
  if (sqlite3_prepare_v2(db.handle(), "SELECT enabled FROM _crr_meta WHERE table_name = 'messages'", -1, &stmt,
                         nullptr) != SQLITE_OK) {
    sqlite3_finalize(stmt);
    return false;
  }
  bool enabled = sqlite3_step(stmt) == SQLITE_ROW && sqlite3_column_int64(stmt, 0) != 0;
  sqlite3_finalize(stmt);
  return enabled;
}

Status enable_message_replication(Database& db) {
  if (auto s = db.exec("CREATE TABLE IF NOT EXISTS _crr_meta ("
                       " table_name TEXT PRIMARY KEY,"
                       " enabled INTEGER NOT NULL DEFAULT 0);");
      !s) {
    return fail("crr meta table creation failed: " + s.error().message);
  }
  if (messages_replicated(db)) return {};
  if (auto s = db.exec("SELECT crsql_as_crr('messages');"); !s) {
    return fail("crsql_as_crr('messages') failed: " + s.error().message);
  }
  if (auto s = db.exec("INSERT OR REPLACE INTO _crr_meta (table_name, enabled) VALUES ('messages', 1)"); !s) {
    return fail("crr meta update failed: " + s.error().message);
  }
  return {};
}

}  // namespace quorvale
