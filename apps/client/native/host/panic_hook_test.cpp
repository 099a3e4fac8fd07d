/*
 * Checks that faults become crash rows, using a test host with its own database. Commands that
 * panic or throw are added to the host's table and called, and the rows are read back through a
 * separate connection, which works even when the shared lock is poisoned or held.
 */
#include "host/panic_hook.hpp"

#include <gtest/gtest.h>

#include <thread>

#include "core/panic.hpp"
#include "testing/test_host.hpp"

namespace quorvale {
namespace {

using testing::TestHost;

// The lock guard is still alive when the panic unwinds, which is what poisons the database lock.
Result<Json> fails_holding_the_database(DbState& state) {
  auto db = state.lock();
  panic("record index out of range");
}

// An int carries no message text, which exercises the recorder's fallback wording.
Result<Json> throws_a_number() { throw 42; }

struct CrashRow {
  std::string error, stack, app_version, os, source;
};

std::vector<CrashRow> crash_rows(TestHost& host) {
  sqlite3* db = nullptr;
  sqlite3_open(host.database_path().c_str(), &db);
  sqlite3_stmt* stmt = nullptr;
  sqlite3_prepare_v2(db, "SELECT error, stack, app_version, os, source FROM crash_reports ORDER BY rowid", -1, &stmt,
                     nullptr);
  std::vector<CrashRow> rows;
  auto text = [&](int i) { return std::string(reinterpret_cast<const char*>(sqlite3_column_text(stmt, i))); };
  while (sqlite3_step(stmt) == SQLITE_ROW) rows.push_back({text(0), text(1), text(2), text(3), text(4)});
  sqlite3_finalize(stmt);
  sqlite3_close(db);
  return rows;
}

TEST(PanicHook, FaultInsideACommandIsRecordedAndPoisonsTheLockItHeld) {
  TestHost host;
  host.table().add("explode", {"state"}, &fails_holding_the_database);

  EXPECT_EQ(host.error("explode"), "command explode panicked");

  auto rows = crash_rows(host);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].error, "record index out of range");
  EXPECT_NE(rows[0].stack.find("panic_hook_test.cpp:"), std::string::npos) << rows[0].stack;
  // Pinned literal that has to change together with kAppVersion.
  EXPECT_EQ(rows[0].app_version, "0.4.7");
  EXPECT_EQ(rows[0].os, "linux");
  EXPECT_EQ(rows[0].source, "native-panic");

  // Two later commands are tried because each puts its own prefix before the same poisoned-lock
  // error.
  EXPECT_EQ(host.error("db_get_migration_version"), "db lock failed: poisoned lock: another task failed inside");
  EXPECT_EQ(host.error("db_backup", {{"path", (host.dir() / "copy.db").string()}}),
            "database lock failed: poisoned lock: another task failed inside");
}

TEST(PanicHook, NonTextPayloadIsAnUnknownPanic) {
  TestHost host;
  host.table().add("throw_number", {}, &throws_a_number);
  host.error("throw_number");
  auto rows = crash_rows(host);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].error, "unknown panic");
}

TEST(PanicHook, RecordsWithoutWaitingForTheSharedLock) {
  TestHost host;
  auto held = host.db().lock();  // another task sits on the database lock
  ASSERT_TRUE(held.ok());
  // The main thread keeps the lock until the test ends, so a recorder that needed it would hang at
  // the join below.
  std::thread other([] { PanicHook::record("worker failed", "worker.cpp:1:1"); });
  other.join();
  auto rows = crash_rows(host);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].error, "worker failed");
}

}  // namespace
}  // namespace quorvale
