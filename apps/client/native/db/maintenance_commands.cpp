#include <chrono>
#include <thread>

#include "bridge/command_table.hpp"
#include "db/commands.hpp"
#include "db/database.hpp"
#include "db/migrations.hpp"
#include "db/private_file.hpp"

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

// A copy keeps the database's replication site id, and two devices sharing
// one would skip each other's changes. Without the local entry (ordinal 0)
// of the extension's site registry, each copy draws a fresh id the first
// time it is opened. A store that never loaded the extension has no registry.
Status forget_local_site(sqlite3* copy) {
  sqlite3_stmt* registry = nullptr;
  int rc = sqlite3_prepare_v2(copy, "SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = 'crsql_sites'", -1,
                              &registry, nullptr);
  bool present = rc == SQLITE_OK && sqlite3_step(registry) == SQLITE_ROW;
  sqlite3_finalize(registry);
  if (rc == SQLITE_OK && !present) return {};
  if (rc == SQLITE_OK) rc = sqlite3_exec(copy, "DELETE FROM crsql_sites WHERE ordinal = 0", nullptr, nullptr, nullptr);
  if (rc != SQLITE_OK) return fail(std::string("backup failed: ") + sqlite3_errmsg(copy));
  return {};
}

Result<Json> db_backup(DbState& state, std::string path) {
  auto db = state.lock();
  if (!db) return fail("database lock failed: " + db.error().message);
  // A backup only ever makes a new file of its own: nothing that exists is
  // overwritten, and a link is refused rather than followed. The absolute
  // form is never taken for a "file:" URI.
  std::error_code error;
  std::filesystem::path target = std::filesystem::absolute(path, error);
  if (error) return fail("failed to open backup destination: " + error.message());
  if (auto created = create_private_file(target); !created) {
    return fail("failed to open backup destination: " + created.error().message);
  }
  auto destination = open_connection(target.string());
  if (!destination) {
    std::filesystem::remove(target, error);
    return fail("failed to open backup destination: " + destination.error().message);
  }
  auto status = copy_database((*db)->handle(), *destination);
  if (status) status = forget_local_site(*destination);
  sqlite3_close(*destination);
  if (!status) {
    // What was copied so far is no backup.
    std::filesystem::remove(target, error);
    return status.take_error();
  }
  return Json(nullptr);
}

}  // namespace

void register_maintenance_commands(CommandTable& table) {
  table.add("db_get_migration_version", {"state"}, &db_get_migration_version);
  table.add("db_backup", {"state", "path"}, &db_backup);
}

}  // namespace quorvale
