/*
 * Checks the schema version command and db_backup against a TestHost, reading the finished backup
 * directly through SQLite.
 */
#include <gtest/gtest.h>

#include "testing/test_host.hpp"

namespace quorvale {
namespace {

using testing::TestHost;

TEST(MaintenanceCommands, ReportsTheSchemaVersion) {
  TestHost host;
  // This number has to change along with the schema version.
  EXPECT_EQ(host.ok("db_get_migration_version"), 24);
}

TEST(MaintenanceCommands, BackupCopiesTheLiveDatabase) {
  TestHost host;
  {
    // The inner block gives the lock back before db_backup asks for it.
    auto db = host.db().lock();
    ASSERT_TRUE((*db)->exec("INSERT INTO app_settings (key, value) VALUES ('theme', 'dark');").ok());
  }
  auto copy = host.dir() / "backup.db";
  EXPECT_EQ(host.ok("db_backup", {{"path", copy.string()}}), nullptr);

  sqlite3* db = nullptr;
  // Opening the copy by itself shows that the row really reached the new file.
  ASSERT_EQ(sqlite3_open_v2(copy.c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
  sqlite3_stmt* stmt = nullptr;
  ASSERT_EQ(sqlite3_prepare_v2(db, "SELECT value FROM app_settings WHERE key = 'theme'", -1, &stmt, nullptr),
            SQLITE_OK);
  ASSERT_EQ(sqlite3_step(stmt), SQLITE_ROW);
  EXPECT_STREQ(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0)), "dark");
  sqlite3_finalize(stmt);
  sqlite3_close(db);
}

TEST(MaintenanceCommands, BackupToAMissingDirectoryFailsAndCreatesNothing) {
  TestHost host;
  auto target = host.dir() / "missing" / "backup.db";
  // rfind with position 0 tests for a prefix, which leaves the system's own error text open.
  EXPECT_EQ(host.error("db_backup", {{"path", target.string()}}).rfind("failed to open backup destination: ", 0), 0u);
  // The backup must not create the parent directory either.
  EXPECT_FALSE(std::filesystem::exists(target.parent_path()));
}

}  // namespace
}  // namespace quorvale
