/*
 * Converts the shared tables for replication and remembers in `_crr_meta` which ones are done.
 * enable_replication creates that table first, skips each table already marked and converts the
 * others. The mark is written only after the conversion succeeded, so a table that failed is tried
 * again on the next call.
 */
#include "db/replication_setup.hpp"

#include <string>

#include "db/database.hpp"

namespace quorvale {

bool table_replicated(Database& db, std::string_view table) {
  sqlite3_stmt* stmt = nullptr;
  // Not cached: on a new file the table does not exist yet.
  if (sqlite3_prepare_v2(db.handle(), "SELECT enabled FROM _crr_meta WHERE table_name = ?1", -1, &stmt, nullptr) !=
      SQLITE_OK) {
    sqlite3_finalize(stmt);
    return false;
  }
  // The length is passed because a string_view need not end in a null character.
  sqlite3_bind_text(stmt, 1, table.data(), static_cast<int>(table.size()), SQLITE_TRANSIENT);
  bool enabled = sqlite3_step(stmt) == SQLITE_ROW && sqlite3_column_int64(stmt, 0) != 0;
  sqlite3_finalize(stmt);
  return enabled;
}

namespace {

// The names are our own constants, so they can be written into the SQL.
Status replicate(Database& db, std::string_view table) {
  std::string name(table);
  if (auto s = db.exec("SELECT crsql_as_crr('" + name + "');"); !s) {
    return fail("crsql_as_crr('" + name + "') failed: " + s.error().message);
  }
  if (auto s = db.exec("INSERT OR REPLACE INTO _crr_meta (table_name, enabled) VALUES ('" + name + "', 1)"); !s) {
    return fail("crr meta update failed: " + s.error().message);
  }
  return {};
}

}  // namespace

Status enable_replication(Database& db) {
  if (auto s = db.exec("CREATE TABLE IF NOT EXISTS _crr_meta ("
                       " table_name TEXT PRIMARY KEY,"
                       " enabled INTEGER NOT NULL DEFAULT 0);");
      !s) {
    return fail("crr meta table creation failed: " + s.error().message);
  }
  for (auto table : kReplicatedTables) {
    if (table_replicated(db, table)) continue;
    // The first failure ends the loop; tables converted before it keep their mark and are skipped
    // next time.
    if (auto s = replicate(db, table); !s) return s;
  }
  return {};
}

}  // namespace quorvale
