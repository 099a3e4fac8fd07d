#include <chrono>
#include <thread>

#include "bridge/command_table.hpp"
#include "db/commands.hpp"
#include "db/database.hpp"
#include "db/migrations.hpp"

namespace quorvale {
namespace {

constexpr int kBackupPagesPerStep = 100;
constexpr auto kBackupPause = std::chrono::milliseconds(10);

Result<Json> db_get_migration_version(DbState& state) {
  auto db = state.lock();
  if (!db) return fail("db lock failed: " + db.error().message);
  auto version = get_version(**db);
  if (!version) return version.take_error();
  return Json(*version);
}

Status copy_database(sqlite3* source, sqlite3* destination) {
  sqlite3_backup* backup = sqlite3_backup_init(destination, "main", source, "main");
  if (!backup) return fail(std::string("failed to initialize backup: ") + sqlite3_errmsg(destination));
  int rc = SQLITE_OK;
  for (;;) {
    rc = sqlite3_backup_step(backup, kBackupPagesPerStep);
    if (rc == SQLITE_DONE) break;
    if (rc != SQLITE_OK && rc != SQLITE_BUSY && rc != SQLITE_LOCKED) break;
    std::this_thread::sleep_for(kBackupPause);
  }
  sqlite3_backup_finish(backup);
  if (rc != SQLITE_DONE) return fail(std::string("backup failed: ") + sqlite3_errstr(rc));
  return {};
}

Result<Json> db_backup(DbState& state, std::string path) {
  auto db = state.lock();
  if (!db) return fail("database lock failed: " + db.error().message);
  auto destination = open_connection(path);
  if (!destination) return fail("failed to open backup destination: " + destination.error().message);
  auto status = copy_database((*db)->handle(), *destination);
  sqlite3_close(*destination);
  if (!status) return status.take_error();
  return Json(nullptr);
}

}  // namespace

void register_maintenance_commands(CommandTable& table) {
  table.add("db_get_migration_version", {"state"}, &db_get_migration_version);
  table.add("db_backup", {"state", "path"}, &db_backup);
}

}  // namespace quorvale
