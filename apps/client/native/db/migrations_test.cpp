/*
 * Builds SQLite files at old schema versions through the raw C API, opens them with Database::open
 * and compares the result with literal row dumps. Opening is what runs the migrations; no test
 * here calls run_migrations itself. A fixture has to be written and its handle closed before the
 * Database opens the same path. Between them the tests cover old files that are upgraded, a file
 * newer than the code, and a step that fails halfway through the chain.
 */
#include "db/migrations.hpp"

#include <gtest/gtest.h>

#include "db/database.hpp"
#include "testing/temp_dir.hpp"

namespace quorvale {
namespace {

using testing::TempDir;

// Schemas as older releases left them, with a few rows each.
constexpr const char* kVersion1 =
    "CREATE TABLE messages (id TEXT NOT NULL PRIMARY KEY, sender_peer_id TEXT NOT NULL DEFAULT '',"
    " sender_name TEXT NOT NULL DEFAULT '', recipient_peer_id TEXT NOT NULL DEFAULT '',"
    " body TEXT NOT NULL DEFAULT '', timestamp INTEGER NOT NULL DEFAULT 0);"
    "CREATE INDEX idx_messages_conversation ON messages (sender_peer_id, recipient_peer_id);"
    "INSERT INTO messages VALUES ('01A', 'alice', 'Alice', 'bob', 'hello', 1000);"
    "INSERT INTO messages VALUES ('01B', 'bob', 'Bob', 'alice', 'hi ''there''', 2000);"
    "PRAGMA user_version = 1;";

// Version 1 plus `encrypted`, `message_type` and `known_keys`. The message holds 1 and
// 'file-offer', neither of them the column default, so a migration that rebuilt these columns from
// defaults would show in the dump. The INSERTs name no columns, so their values must follow the
// declared column order.
constexpr const char* kVersion5 =
    "CREATE TABLE messages (id TEXT NOT NULL PRIMARY KEY, sender_peer_id TEXT NOT NULL DEFAULT '',"
    " sender_name TEXT NOT NULL DEFAULT '', recipient_peer_id TEXT NOT NULL DEFAULT '',"
    " body TEXT NOT NULL DEFAULT '', timestamp INTEGER NOT NULL DEFAULT 0,"
    " encrypted INTEGER NOT NULL DEFAULT 0, message_type TEXT NOT NULL DEFAULT 'text');"
    "CREATE INDEX idx_messages_conversation ON messages (sender_peer_id, recipient_peer_id);"
    "CREATE TABLE known_keys (peer_id TEXT PRIMARY KEY, x25519_public TEXT NOT NULL,"
    " first_seen INTEGER NOT NULL, last_seen INTEGER NOT NULL);"
    "INSERT INTO messages VALUES ('01A', 'alice', 'Alice', 'bob', 'abcdef', 1000, 1, 'file-offer');"
    "INSERT INTO known_keys VALUES ('bob', 'ff00', 10, 20);"
    "PRAGMA user_version = 5;";

// The rows hold values that differ from the defaults: '01A' is edited (1, 1500), '01B' replies to
// '01A', and the contact is 'pending' and 'incoming'. The reaction's emoji is x"y because its
// quote has to be escaped once the row gets a JSON id; `message_reactions` has no id column yet at
// this version.
constexpr const char* kVersion16 =
    "CREATE TABLE messages (id TEXT NOT NULL PRIMARY KEY, sender_peer_id TEXT NOT NULL DEFAULT '',"
    " sender_name TEXT NOT NULL DEFAULT '', recipient_peer_id TEXT NOT NULL DEFAULT '',"
    " body TEXT NOT NULL DEFAULT '', timestamp INTEGER NOT NULL DEFAULT 0,"
    " encrypted INTEGER NOT NULL DEFAULT 0, message_type TEXT NOT NULL DEFAULT 'text',"
    " reply_to TEXT NOT NULL DEFAULT '', edited INTEGER NOT NULL DEFAULT 0, edited_at INTEGER NOT NULL DEFAULT 0);"
    "CREATE INDEX idx_messages_conversation ON messages (sender_peer_id, recipient_peer_id);"
    "CREATE TABLE known_keys (peer_id TEXT PRIMARY KEY, x25519_public TEXT NOT NULL,"
    " first_seen INTEGER NOT NULL, last_seen INTEGER NOT NULL);"
    "CREATE TABLE deleted_messages (id TEXT NOT NULL PRIMARY KEY, deleted_at INTEGER NOT NULL DEFAULT 0);"
    "CREATE TABLE groups (id TEXT NOT NULL PRIMARY KEY, name TEXT NOT NULL DEFAULT '',"
    " created_at INTEGER NOT NULL DEFAULT 0);"
    "CREATE TABLE group_members (group_id TEXT NOT NULL DEFAULT '', peer_id TEXT NOT NULL DEFAULT '',"
    " PRIMARY KEY (group_id, peer_id));"
    "CREATE TABLE group_keys (group_id TEXT NOT NULL PRIMARY KEY, symmetric_key TEXT NOT NULL DEFAULT '');"
    "CREATE TABLE message_reactions (message_id TEXT NOT NULL DEFAULT '', peer_id TEXT NOT NULL DEFAULT '',"
    " emoji TEXT NOT NULL DEFAULT '', PRIMARY KEY (message_id, peer_id, emoji));"
    "CREATE TABLE contacts (peer_id TEXT NOT NULL PRIMARY KEY, display_name TEXT NOT NULL DEFAULT '',"
    " added_at INTEGER NOT NULL DEFAULT 0, status TEXT NOT NULL DEFAULT 'accepted',"
    " direction TEXT NOT NULL DEFAULT 'outgoing');"
    "CREATE TABLE cr_sync_state (peer_id TEXT NOT NULL PRIMARY KEY, site_id TEXT NOT NULL DEFAULT '',"
    " last_seen_version INTEGER NOT NULL DEFAULT 0);"
    "INSERT INTO messages VALUES ('01A', 'alice', 'Alice', 'bob', 'hello', 1000, 0, 'text', '', 1, 1500);"
    "INSERT INTO messages VALUES ('01B', 'bob', 'Bob', 'alice', 'reply', 2000, 0, 'text', '01A', 0, 0);"
    "INSERT INTO deleted_messages VALUES ('01Z', 77);"
    "INSERT INTO groups VALUES ('G1', 'Team', 5);"
    "INSERT INTO group_members VALUES ('G1', 'alice');"
    "INSERT INTO message_reactions VALUES ('01A', 'bob', 'x\"y');"
    "INSERT INTO contacts VALUES ('bob', 'Bob', 9, 'pending', 'incoming');"
    "PRAGMA user_version = 16;";

// Runs plain SQL on the file, creating it when missing, with no migration involved. Called again
// on the same path it changes the existing file. The ASSERT macros need a function returning void,
// and a failure leaves only this helper, not the test that called it.
void write_fixture(const std::filesystem::path& path, const char* sql) {
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
  char* error = nullptr;
  // One call runs all the statements in the string and stops at the first that fails. Streaming a
  // null char pointer is not allowed, hence the fallback to "".
  ASSERT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, &error), SQLITE_OK) << (error ? error : "");
  sqlite3_close(db);
}

// Every row of a query as one text, columns joined by '|', rows by ';'.
std::string rows(Database& db, const char* sql) {
  // EXPECT, because ASSERT cannot be used in a function that returns a value. A query that does
  // not prepare gives empty text, so the caller's comparison fails as well.
  auto stmt = db.prepare(sql);
  EXPECT_TRUE(stmt.ok()) << sql << ": " << (stmt.ok() ? "" : stmt.error().message);
  if (!stmt.ok()) return {};
  std::string out;
  while (*stmt->step()) {
    // The separator goes before each column but the first, so an empty last column still shows as
    // a trailing '|', as in "G1|Team|5|;".
    for (int i = 0; i < sqlite3_column_count(stmt->raw()); ++i) out += (i ? "|" : "") + stmt->column_text(i);
    out += ";";
  }
  return out;
}

// `delivered` and `expires_at` are in none of the fixtures, so their values can only come from the
// migrations. The ORDER BY fixes the row order that the expected text relies on.
constexpr const char* kAllMessageColumns =
    "SELECT id, sender_peer_id, sender_name, recipient_peer_id, body, timestamp, encrypted, message_type, reply_to,"
    " edited, edited_at, delivered, expires_at FROM messages ORDER BY id";

// For '01A' of version 1 the dump goes on after the timestamp 1000 with 0|text||0|0|1|0: the
// defaults of encrypted, message_type, reply_to, edited and edited_at, then delivered 1, since
// messages that predate the column count as sent, and expires_at 0.
TEST(Migrations, OldFilesReachTheLatestVersionKeepingEveryValue) {
  struct Case {
    const char* fixture;
    const char* expected_messages;
  };
  const Case cases[] = {
      {kVersion1, "01A|alice|Alice|bob|hello|1000|0|text||0|0|1|0;01B|bob|Bob|alice|hi 'there'|2000|0|text||0|0|1|0;"},
      {kVersion5, "01A|alice|Alice|bob|abcdef|1000|1|file-offer||0|0|1|0;"},
      {kVersion16,
       "01A|alice|Alice|bob|hello|1000|0|text||1|1500|1|0;01B|bob|Bob|alice|reply|2000|0|text|01A|0|0|1|0;"},
  };
  for (const auto& c : cases) {
    // A new directory for each case: in a shared file the second fixture's CREATE TABLE would find
    // `messages` already there.
    TempDir dir;
    auto path = dir.path() / "quorvale.db";
    write_fixture(path, c.fixture);
    auto db = Database::open(path, std::nullopt);
    ASSERT_TRUE(db.ok()) << db.error().message;
    // A literal, not kLatestSchemaVersion, so raising the constant makes this line fail until the
    // expectations are looked at again.
    EXPECT_EQ(*get_version(*db), 24u);
    EXPECT_EQ(rows(*db, kAllMessageColumns), c.expected_messages);
  }
}

TEST(Migrations, Version16KeepsTheOtherTablesAndAddsDefaults) {
  TempDir dir;
  auto path = dir.path() / "quorvale.db";
  write_fixture(path, kVersion16);
  auto db = Database::open(path, std::nullopt);
  ASSERT_TRUE(db.ok()) << db.error().message;
  EXPECT_EQ(rows(*db, "SELECT id, deleted_at FROM deleted_messages"), "01Z|77;");
  // `creator_peer_id` is added on the way up and reads as empty for a group that existed before
  // it.
  EXPECT_EQ(rows(*db, "SELECT id, name, created_at, creator_peer_id FROM groups"), "G1|Team|5|;");
  EXPECT_EQ(rows(*db,
                 "SELECT peer_id, display_name, added_at, status, direction, encrypted_data, is_encrypted"
                 " FROM contacts"),
            "bob|Bob|9|pending|incoming||0;");
  // The new id is the JSON array of message, peer and emoji, with the quote escaped inside it
  // while the emoji column keeps the raw x"y. It has the same form as the json_array id that
  // db_add_reaction writes, so adding an old reaction again meets the existing row.
  EXPECT_EQ(rows(*db, "SELECT id, message_id, peer_id, emoji FROM message_reactions"),
            "[\"01A\",\"bob\",\"x\\\"y\"]|01A|bob|x\"y;");
  // Neither table is in the fixture. A count of 0 shows that it now exists and is empty; a missing
  // table would fail to prepare. Migrating therefore does not index the two old messages.
  EXPECT_EQ(rows(*db, "SELECT count(*) FROM message_fts"), "0;");
  EXPECT_EQ(rows(*db, "SELECT count(*) FROM crash_reports"), "0;");
}

// Version 30 is above the latest, 24. The open succeeds, the version is not lowered, and `future`
// is still the only table, so no step has created anything.
TEST(Migrations, NewerFileIsLeftAlone) {
  TempDir dir;
  auto path = dir.path() / "quorvale.db";
  write_fixture(path, "CREATE TABLE future (x); PRAGMA user_version = 30;");
  auto db = Database::open(path, std::nullopt);
  ASSERT_TRUE(db.ok()) << db.error().message;
  EXPECT_EQ(*get_version(*db), 30u);
  EXPECT_EQ(rows(*db, "SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY name"), "future;");
}

TEST(Migrations, FailingStepRollsBackAndKeepsThePreviousVersion) {
  TempDir dir;
  auto path = dir.path() / "quorvale.db";
  // A version-16 file that lost its groups table: step 18 cannot alter it.
  write_fixture(path, kVersion16);
  // Leaves user_version at 16, as this SQL does not set it, so the migrations start with step 17.
  write_fixture(path, "DROP TABLE groups;");
  auto db = Database::open(path, std::nullopt);
  ASSERT_FALSE(db.ok());
  EXPECT_EQ(db.error().message, "migration v18 failed: no such table: groups");

  // A raw handle reads the version, because Database::open would run the migrations again and stop
  // at the same step.
  sqlite3* raw = nullptr;
  sqlite3_open(path.c_str(), &raw);
  sqlite3_stmt* stmt = nullptr;
  sqlite3_prepare_v2(raw, "PRAGMA user_version", -1, &stmt, nullptr);
  sqlite3_step(stmt);
  // Step 17 committed in its own transaction before step 18 failed, so the file stays at 17 and
  // does not fall back to 16.
  EXPECT_EQ(sqlite3_column_int(stmt, 0), 17);
  sqlite3_finalize(stmt);
  sqlite3_close(raw);
}

}  // namespace
}  // namespace quorvale
