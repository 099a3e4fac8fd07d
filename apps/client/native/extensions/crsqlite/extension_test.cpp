/*
 * Runs replicas as real database files in a temporary folder and checks what they log, exchange
 * and finally hold. Most tests write through plain SQL, read the log as WireChange rows from
 * crsql_changes, apply them to another replica and compare rows, column versions or both. A row's
 * own entry carries the cid '-1' and its causal length, which is odd while the row exists and even
 * once it is deleted. The expected numbers depend on the messages table yielding 13 changes per
 * row: that entry and 12 columns.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "crsqlite/test_connection.hpp"
#include "testing/temp_dir.hpp"

namespace crsqlite::testing {
namespace {

using quorvale::testing::TempDir;

// Two (or more) replicas of `messages` in one temporary folder.
class ReplicaTest : public ::testing::Test {
 protected:
  // Names must differ within one test, since all replicas share the fixture's folder; that is why
  // the tests that loop over cases add a run number.
  std::unique_ptr<TestDb> replica(const std::string& name) {
    auto db = std::make_unique<TestDb>(dir_.path() / (name + ".db"));
    EXPECT_EQ(db->exec(kMessagesSchema), "");
    EXPECT_EQ(db->exec("SELECT crsql_as_crr('messages')"), "");
    return db;
  }

  // Everything `from` has that `to` lacks.
  static void send(TestDb& from, TestDb& to) { ASSERT_EQ(to.apply(from.changes_since(0, to.site_id())), ""); }

  // One round is enough for two replicas: b merges a's changes first, so what it sends back
  // already reflects the outcome.
  static void sync(TestDb& a, TestDb& b) {
    send(a, b);
    send(b, a);
  }

  // Keys look like '01A'/body, with the quotes of the key literal included. A column listed twice
  // would keep only its last version.
  static std::map<std::string, std::int64_t> versions_by_column(TestDb& db) {
    std::map<std::string, std::int64_t> out;
    for (const auto& c : db.changes_since(0)) out[c.pk + "/" + c.cid] = c.col_version;
    return out;
  }

  TempDir dir_;
};

TEST_F(ReplicaTest, ExistingRowsAreRecordedAtConversionInOneVersion) {
  TestDb db(dir_.path() / "old.db");
  ASSERT_EQ(db.exec(kMessagesSchema), "");
  ASSERT_EQ(db.exec("INSERT INTO messages (id, body, timestamp) VALUES ('01A', 'a', 5), ('01B', 'b', 6)"), "");
  ASSERT_EQ(db.exec("SELECT crsql_as_crr('messages')"), "");
  auto changes = db.changes_since(0);
  // Two rows, each with its own entry and 12 columns, make 26 changes.
  ASSERT_EQ(changes.size(), 2u * 13);
  for (const auto& c : changes) EXPECT_EQ(c.db_version, 1) << c.cid;

  auto copy = replica("copy");
  send(db, *copy);
  EXPECT_EQ(copy->rows("messages"), db.rows("messages"));
  // Values travel as text, so this shows that the merge stored an integer again and not the string
  // '5'.
  EXPECT_EQ(copy->scalar("SELECT typeof(timestamp) FROM messages WHERE id = '01A'"), "integer");
}

TEST_F(ReplicaTest, TransactionsShareAVersionAndOrderTheirChangesBySeq) {
  auto db = replica("a");
  // The insert takes places 0 to 12 of version 1, and the update of the body takes place 13.
  ASSERT_EQ(db->exec("BEGIN; INSERT INTO messages (id) VALUES ('01A'); UPDATE messages SET body = 'x'; COMMIT;"), "");
  ASSERT_EQ(db->exec("UPDATE messages SET delivered = 1"), "");
  ASSERT_EQ(db->exec("UPDATE messages SET delivered = MAX(delivered, 0)"), "") << "no change, no version";
  // The log keeps the latest change per column: the body's later seq, and
  // the delivery mark's later version.
  auto changes = db->changes_since(0);
  // Still 13 and not 15: a later edit replaces the listed change of its column instead of adding
  // one.
  ASSERT_EQ(changes.size(), 13u);
  // The last change is left out because it belongs to version 2, where the sequence starts again
  // from 0.
  for (size_t i = 0; i + 1 < changes.size(); ++i) {
    EXPECT_EQ(changes[i].db_version, 1) << changes[i].cid;
    if (i > 0) {
      EXPECT_LT(changes[i - 1].seq, changes[i].seq);
    }
  }
  EXPECT_EQ(changes[changes.size() - 2].cid, "body");
  EXPECT_EQ(changes[changes.size() - 2].seq, 13);
  EXPECT_EQ(changes.back().cid, "delivered");
  EXPECT_EQ(changes.back().db_version, 2);
  // Still 2, so the update that changed nothing used up no version.
  EXPECT_EQ(db->integer("SELECT MAX(db_version) FROM crsql_changes"), 2);
}

// Puts a whole change into one string, so that a failed comparison prints every field that may
// differ.
std::string line(const WireChange& c) {
  return c.table + " " + c.pk + " " + c.cid + "=" + c.val.value_or("NULL") + " v" + std::to_string(c.col_version) +
         " @" + std::to_string(c.db_version) + "." + std::to_string(c.seq) + " cl" + std::to_string(c.cl);
}

std::vector<std::string> lines(const std::vector<WireChange>& changes) {
  std::vector<std::string> out;
  for (const auto& c : changes) out.push_back(line(c));
  return out;
}

TEST_F(ReplicaTest, AnInsertLogsOneEntryYetEveryColumnIsListedAndResumable) {
  auto db = replica("a");
  ASSERT_EQ(db->exec("BEGIN; INSERT INTO messages (id, body, timestamp) VALUES ('01A', 'a', 5), ('01B', 'b', 6),"
                     " ('01C', 'c', 7); UPDATE messages SET body = 'b2' WHERE id = '01B'; COMMIT"),
            "");
  ASSERT_EQ(db->exec("BEGIN; INSERT INTO messages (id, body) VALUES ('01D', 'd'); UPDATE messages SET delivered = 1;"
                     " COMMIT"),
            "");
  // An entry per row, one for the edited body and one per delivery mark.
  EXPECT_EQ(db->integer("SELECT COUNT(*) FROM crsql_clock__messages"), 4 + 1 + 4);

  auto all = db->changes_since(0);
  // Although the log holds nine entries, the listing still shows 13 changes for each of the four
  // rows.
  ASSERT_EQ(all.size(), 4u * 13);
  std::map<std::string, int> listed;
  for (size_t i = 0; i < all.size(); ++i) {
    ++listed[all[i].pk + "/" + all[i].cid];
    // Places are compared only within one version, as each transaction counts anew.
    if (i > 0 && all[i].db_version == all[i - 1].db_version) EXPECT_LT(all[i - 1].seq, all[i].seq) << line(all[i]);
  }
  // Guards against a column being listed twice, once from its own entry and once from the row's
  // entry.
  for (const auto& [column, times] : listed) EXPECT_EQ(times, 1) << column;
  EXPECT_EQ(db->scalar("SELECT val FROM crsql_changes WHERE pk = '01C' AND cid = 'timestamp'"), "7");
  // The insert counts as version 1 without an entry, so the first edit must be logged as 2.
  EXPECT_EQ(db->integer("SELECT col_version FROM crsql_changes WHERE pk = '01B' AND cid = 'body'"), 2);
  EXPECT_EQ(db->integer("SELECT MAX(db_version) FROM crsql_changes"), 2);

  // A page that ended on any change, inside a row's columns or not, resumes
  // with exactly what follows it in that version, either way round.
  for (size_t i = 0; i < all.size(); ++i) {
    std::vector<WireChange> rest;
    // Collects what a reader stopping at change i has yet to see of the same version; for the last
    // change of a version this is empty.
    for (size_t j = i + 1; j < all.size() && all[j].db_version == all[i].db_version; ++j) rest.push_back(all[j]);
    EXPECT_EQ(lines(db->changes_in_version_after(all[i].db_version, all[i].seq)), lines(rest)) << line(all[i]);
    // The descending query must return the same remaining changes, only in the opposite order.
    std::reverse(rest.begin(), rest.end());
    EXPECT_EQ(lines(db->changes_in_version_after(all[i].db_version, all[i].seq, true)), lines(rest)) << line(all[i]);
  }

  auto copy = replica("copy");
  send(*db, *copy);
  EXPECT_EQ(copy->rows("messages"), db->rows("messages"));
}

// Both sides log only a row entry for their insert, so the merge has to treat each column as
// version 1 and settle ties by value, defaults included.
TEST_F(ReplicaTest, ConcurrentInsertsOfOneKeySettleOnOneRow) {
  struct Case {
    const char* what;
    std::string insert_a, insert_b;
    const char* column;
    std::string expected;
  };
  // In the second case 'file' meets the default 'text' at version 1 on both sides. The larger
  // value wins, so the default beats a value that was set on purpose.
  const Case cases[] = {
      {"larger value wins", "(id, body) VALUES ('01A', 'zzz')", "(id, body) VALUES ('01A', 'aaa')", "body", "zzz"},
      {"a default larger than the value set", "(id, message_type) VALUES ('01A', 'file')", "(id) VALUES ('01A')",
       "message_type", "text"},
      {"a value set against the default", "(id) VALUES ('01A')", "(id, sender_name) VALUES ('01A', 'Bo')",
       "sender_name", "Bo"},
  };
  int run = 0;
  for (const auto& c : cases) {
    auto a = replica("a" + std::to_string(run));
    auto b = replica("b" + std::to_string(run++));
    ASSERT_EQ(a->exec("INSERT INTO messages " + c.insert_a), "") << c.what;
    ASSERT_EQ(b->exec("INSERT INTO messages " + c.insert_b), "") << c.what;
    sync(*a, *b);
    EXPECT_EQ(a->scalar(std::string("SELECT ") + c.column + " FROM messages"), c.expected) << c.what;
    EXPECT_EQ(a->rows("messages"), b->rows("messages")) << c.what;
    // Equal rows are not enough: if the versions differed, a later edit could win on one replica
    // and lose on the other.
    EXPECT_EQ(versions_by_column(*a), versions_by_column(*b)) << c.what;
  }
}

TEST_F(ReplicaTest, LogsWithAnEntryPerColumnKeepReplicating) {
  auto a = replica("a");
  ASSERT_EQ(a->exec("INSERT INTO messages (id, body) VALUES ('01A', 'a'), ('01B', 'b')"), "");
  // How earlier versions logged an insert: an entry for every column.
  ASSERT_EQ(a->exec("INSERT INTO crsql_clock__messages (pk, col, col_version, db_version, site, seq)"
                    " SELECT c.pk, t.name, 1, c.db_version, 0, c.seq + t.cid FROM crsql_clock__messages c,"
                    " pragma_table_info('messages') t WHERE c.col = '-1' AND t.pk = 0"),
            "");
  auto before = a->changes_since(0);
  // The explicit entries take the place of the implied ones, so the count is the same as for a log
  // with row entries only.
  ASSERT_EQ(before.size(), 2u * 13);
  ASSERT_EQ(a->exec("UPDATE messages SET body = 'a2' WHERE id = '01A'"), "");
  EXPECT_EQ(a->integer("SELECT col_version FROM crsql_changes WHERE pk = '01A' AND cid = 'body'"), 2);
  EXPECT_EQ(a->changes_since(0).size(), 2u * 13);

  auto b = replica("b");
  // Here b has only a row entry for 01B while a has one per column. Both bodies count as version
  // 1, so 'z' wins over 'b'.
  ASSERT_EQ(b->exec("INSERT INTO messages (id, body) VALUES ('01B', 'z')"), "");
  sync(*a, *b);
  EXPECT_EQ(a->rows("messages"), b->rows("messages"));
  EXPECT_EQ(b->scalar("SELECT body FROM messages WHERE id = '01A'"), "a2");
  EXPECT_EQ(b->scalar("SELECT body FROM messages WHERE id = '01B'"), "z");
}

// Each statement runs against a row inserted with body 'a', that is, body version 1 and causal
// length 1.
TEST_F(ReplicaTest, EveryKindOfWriteIsRecorded) {
  struct Case {
    const char* what;
    const char* statement;
    std::int64_t body_version;  // 0: no entry for the body
    std::int64_t causal_length;
  };
  // A replace counts as an edit of the living row: the body goes to 2 and the causal length stays
  // 1. Deleting and inserting again gives causal length 3 and starts the body over at 1. A changed
  // key counts as the deletion of the old row.
  const Case cases[] = {
      {"plain update", "UPDATE messages SET body = 'b'", 2, 1},
      {"update to the same value", "UPDATE messages SET body = 'a'", 1, 1},
      {"upsert",
       "INSERT INTO messages (id, body) VALUES ('01A', 'b') ON CONFLICT (id) DO UPDATE SET body = excluded.body", 2, 1},
      {"replace", "INSERT OR REPLACE INTO messages (id, body) VALUES ('01A', 'b')", 2, 1},
      {"ignored insert", "INSERT OR IGNORE INTO messages (id, body) VALUES ('01A', 'b')", 1, 1},
      {"delete", "DELETE FROM messages", 0, 2},
      {"delete and insert again", "DELETE FROM messages; INSERT INTO messages (id, body) VALUES ('01A', 'b')", 1, 3},
      {"new key", "UPDATE messages SET id = '01B'", 0, 2},
  };
  int run = 0;
  for (const auto& c : cases) {
    auto db = replica("w" + std::to_string(run++));
    ASSERT_EQ(db->exec("INSERT INTO messages (id, body) VALUES ('01A', 'a')"), "");
    ASSERT_EQ(db->exec(c.statement), "") << c.what;
    auto versions = versions_by_column(*db);
    // operator[] yields 0 for a missing key, which is how "no entry" is expressed in the table of
    // cases.
    EXPECT_EQ(versions["'01A'/body"], c.body_version) << c.what;
    // For the row entry, col_version holds the causal length.
    EXPECT_EQ(versions["'01A'/-1"], c.causal_length) << c.what;

    auto copy = replica("copy" + std::to_string(run));
    send(*db, *copy);
    EXPECT_EQ(copy->rows("messages"), db->rows("messages")) << c.what;
  }
}

// After the first sync both sides hold the body at version 1, so the number of edits alone decides
// the versions that meet.
TEST_F(ReplicaTest, ConcurrentEditsSettleOnOneValue) {
  struct Case {
    const char* what;
    std::vector<std::string> edits_a, edits_b;
    std::string expected;
  };
  // One edit each gives 2 against 2 and the larger text wins. With two edits against one it is 3
  // against 2, so 'a2' wins although 'zzz' is larger.
  const Case cases[] = {
      {"same number of edits: larger value", {"apple"}, {"banana"}, "banana"},
      {"same number of edits, other order", {"banana"}, {"apple"}, "banana"},
      {"more edits win over a larger value", {"a1", "a2"}, {"zzz"}, "a2"},
      {"same value: nothing to settle", {"same"}, {"same"}, "same"},
  };
  int run = 0;
  for (const auto& c : cases) {
    auto a = replica("a" + std::to_string(run));
    auto b = replica("b" + std::to_string(run++));
    ASSERT_EQ(a->exec("INSERT INTO messages (id, body) VALUES ('01A', 'start')"), "");
    sync(*a, *b);
    for (const auto& body : c.edits_a) ASSERT_EQ(a->exec("UPDATE messages SET body = '" + body + "'"), "");
    for (const auto& body : c.edits_b) ASSERT_EQ(b->exec("UPDATE messages SET body = '" + body + "'"), "");
    sync(*a, *b);
    EXPECT_EQ(a->scalar("SELECT body FROM messages"), c.expected) << c.what;
    EXPECT_EQ(b->scalar("SELECT body FROM messages"), c.expected) << c.what;
    // Also covers the case of equal values, where neither side writes anything and the versions
    // must agree already.
    EXPECT_EQ(versions_by_column(*a), versions_by_column(*b)) << c.what;
  }
}

TEST_F(ReplicaTest, DeletionBeatsConcurrentEditsAndReinsertionBeatsDeletion) {
  auto a = replica("a");
  auto b = replica("b");
  ASSERT_EQ(a->exec("INSERT INTO messages (id, body) VALUES ('01A', 'first')"), "");
  sync(*a, *b);
  ASSERT_EQ(a->exec("DELETE FROM messages"), "");
  // Two edits bring the body to version 3, but in causal length 1. The deletion has length 2, and
  // lengths are compared before column versions.
  ASSERT_EQ(b->exec("UPDATE messages SET body = 'edited'; UPDATE messages SET body = 'again'"), "");
  sync(*a, *b);
  EXPECT_EQ(a->rows("messages").size(), 0u);
  EXPECT_EQ(b->rows("messages").size(), 0u);

  // The row comes back with causal length 3, which outranks the deletion at 2 on the other
  // replica.
  ASSERT_EQ(b->exec("INSERT INTO messages (id, body) VALUES ('01A', 'back')"), "");
  sync(*a, *b);
  EXPECT_EQ(a->rows("messages"), b->rows("messages"));
  EXPECT_EQ(a->scalar("SELECT body FROM messages"), "back");
  EXPECT_EQ(a->integer("SELECT cl FROM crsql_changes WHERE cid = '-1'"), 3);
}

// Delivery may repeat or reorder changes, so applying them again must leave both rows and log
// alone.
TEST_F(ReplicaTest, MergingTwiceChangesNothing) {
  auto a = replica("a");
  auto b = replica("b");
  ASSERT_EQ(
      a->exec(
          "INSERT INTO messages (id, body) VALUES ('01A', 'x'), ('01B', 'y'); DELETE FROM messages WHERE id = '01B'"),
      "");
  auto changes = a->changes_since(0);
  ASSERT_EQ(b->apply(changes), "");
  auto log = b->changes_since(0);
  ASSERT_EQ(b->apply(changes), "");
  // In reverse order a row's columns arrive before its row entry.
  auto reversed = std::vector<WireChange>(changes.rbegin(), changes.rend());
  ASSERT_EQ(b->apply(reversed), "");
  EXPECT_EQ(b->changes_since(0).size(), log.size());
  // A change that loses or ties never asks for a transaction version, so the highest version stays
  // where the first merge left it.
  EXPECT_EQ(b->integer("SELECT MAX(db_version) FROM crsql_changes"), log.back().db_version);
  EXPECT_EQ(b->rows("messages"), a->rows("messages"));
}

// The triggers are TEMP and vanish with their connection, so writes made without the extension can
// only be found by comparing table and log at the next load.
TEST_F(ReplicaTest, WritesWithoutTheExtensionAreRecordedWhenItLoadsAgain) {
  auto path = dir_.path() / "a.db";
  {
    TestDb db(path);
    ASSERT_EQ(db.exec(kMessagesSchema), "");
    ASSERT_EQ(db.exec("INSERT INTO messages (id) VALUES ('01A'), ('01B'); SELECT crsql_as_crr('messages')"), "");
  }
  {
    // The second argument opens the file without loading the extension, so nothing records these
    // two writes.
    TestDb plain(path, false);
    ASSERT_EQ(plain.exec("INSERT INTO messages (id, body) VALUES ('01C', 'c'); DELETE FROM messages WHERE id = '01A'"),
              "");
  }
  TestDb db(path);
  std::map<std::string, std::int64_t> causal;
  // Version 1 was the conversion; whatever lies above it was recorded by the later load.
  for (const auto& c : db.changes_since(1)) {
    if (c.cid == "-1") causal[c.pk] = c.cl;
  }
  // 01A went from length 1 to 2 by its deletion and 01C is new at 1. 01B was not touched and must
  // not appear.
  EXPECT_EQ(causal, (std::map<std::string, std::int64_t>{{"'01A'", 2}, {"'01C'", 1}}));
  EXPECT_EQ(db.scalar("SELECT val FROM crsql_changes WHERE pk = '01C' AND cid = 'body'"), "c");
  EXPECT_EQ(db.integer("SELECT COUNT(*) FROM crsql_changes WHERE pk = '01A'"), 1) << "only the deletion is left";
}

TEST_F(ReplicaTest, AlterBracketRecordsTheNewColumn) {
  auto a = replica("a");
  auto b = replica("b");
  ASSERT_EQ(a->exec("INSERT INTO messages (id) VALUES ('01A')"), "");
  sync(*a, *b);
  // Both replicas need the column themselves: schema changes are not sent, and merging a change
  // for an unknown column is an error.
  for (auto* db : {a.get(), b.get()}) {
    ASSERT_EQ(db->exec("BEGIN; SELECT crsql_begin_alter('messages');"
                       "ALTER TABLE messages ADD COLUMN pinned INTEGER NOT NULL DEFAULT 0;"
                       "UPDATE messages SET pinned = 1;"
                       "SELECT crsql_commit_alter('messages'); COMMIT;"),
              "");
  }
  // The update ran inside the bracket, while tracking was stopped, yet its value must show up once
  // the bracket ends.
  EXPECT_EQ(a->scalar("SELECT val FROM crsql_changes WHERE cid = 'pinned'"), "1");
  ASSERT_EQ(a->exec("UPDATE messages SET pinned = 7"), "");
  sync(*a, *b);
  EXPECT_EQ(b->integer("SELECT pinned FROM messages"), 7);
}

TEST_F(ReplicaTest, AnAlterWithoutTheBracketIsFollowedBeforeChangesMove) {
  auto a = replica("a");
  auto b = replica("b");
  // No bracket here, so the triggers made for the old columns know nothing of the new one.
  for (auto* db : {a.get(), b.get()}) {
    ASSERT_EQ(db->exec("ALTER TABLE messages ADD COLUMN pinned INTEGER NOT NULL DEFAULT 0"), "");
  }
  ASSERT_EQ(a->exec("INSERT INTO messages (id, pinned) VALUES ('01A', 4)"), "");
  sync(*a, *b);
  EXPECT_EQ(b->integer("SELECT pinned FROM messages"), 4);
  // Edits now flow the other way, from the replica that has only received this column's value so
  // far.
  ASSERT_EQ(b->exec("UPDATE messages SET pinned = 9"), "");
  sync(*a, *b);
  EXPECT_EQ(a->integer("SELECT pinned FROM messages"), 9);
}

// sqlite3_close answers SQLITE_BUSY while prepared statements are open. The extension caches some,
// so they must be released during the close even if crsql_finalize was never called.
TEST(ExtensionLifetime, ConnectionClosesWithoutFinalize) {
  TempDir dir;
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open((dir.path() / "a.db").c_str(), &db), SQLITE_OK);
  // Loading through the C function is off by default; this option turns it on without enabling the
  // SQL function load_extension.
  sqlite3_db_config(db, SQLITE_DBCONFIG_ENABLE_LOAD_EXTENSION, 1, nullptr);
  ASSERT_EQ(sqlite3_load_extension(db, CRSQLITE_LIBRARY, nullptr, nullptr), SQLITE_OK);
  std::string sql = std::string(kMessagesSchema) +
                    "SELECT crsql_as_crr('messages'); INSERT INTO messages (id) VALUES ('01A');"
                    "SELECT * FROM crsql_changes;";
  ASSERT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
  EXPECT_EQ(sqlite3_close(db), SQLITE_OK) << sqlite3_errmsg(db);
}

TEST_F(ReplicaTest, SiteIdIsKeptAcrossLoads) {
  std::string first;
  {
    TestDb db(dir_.path() / "a.db");
    first = db.site_id();
    EXPECT_EQ(db.scalar("SELECT length(crsql_site_id())"), "16");
  }
  TestDb again(dir_.path() / "a.db");
  EXPECT_EQ(again.site_id(), first);
}

TEST_F(ReplicaTest, ConversionRefusesTablesItCannotReplicate) {
  TestDb db(dir_.path() / "a.db");
  struct Case {
    const char* what;
    const char* schema;
    const char* table;
  };
  // The limits follow from how changes are merged: a row is first created from its key alone, so
  // NOT NULL columns need a default; a change carries a single key value, and blob values are
  // refused.
  const Case cases[] = {
      {"no such table", "", "missing"},
      {"rowid only", "CREATE TABLE t1 (a TEXT)", "t1"},
      {"composite key", "CREATE TABLE t2 (a TEXT, b TEXT, PRIMARY KEY (a, b))", "t2"},
      {"NOT NULL without default", "CREATE TABLE t3 (id TEXT PRIMARY KEY, a TEXT NOT NULL)", "t3"},
      {"blob column", "CREATE TABLE t4 (id TEXT PRIMARY KEY, a BLOB)", "t4"},
      {"our own bookkeeping", "", "crsql_sites"},
      {"a view", "CREATE VIEW v1 AS SELECT 1 AS id", "v1"},
  };
  for (const auto& c : cases) {
    ASSERT_EQ(db.exec(c.schema), "") << c.what;
    EXPECT_NE(db.exec(std::string("SELECT crsql_as_crr('") + c.table + "')"), "") << c.what;
  }
  // A refused conversion must leave nothing in the log.
  EXPECT_EQ(db.integer("SELECT COUNT(*) FROM crsql_changes"), 0);

  // A view stored in the file cannot make a reader convert tables.
  ASSERT_EQ(db.exec("CREATE TABLE t5 (id TEXT PRIMARY KEY); CREATE VIEW sneaky AS SELECT crsql_as_crr('t5')"), "");
  // crsql_as_crr is registered as SQLITE_DIRECTONLY, so SQLite refuses to run it from inside a
  // view.
  EXPECT_NE(db.exec("SELECT * FROM sneaky"), "");
  EXPECT_EQ(db.integer("SELECT COUNT(*) FROM crsql_columns"), 0);
}

TEST_F(ReplicaTest, ChangeTableTakesOnlyInsertsAndFinalizeKeepsTracking) {
  auto db = replica("a");
  ASSERT_EQ(db->exec("INSERT INTO messages (id) VALUES ('01A')"), "");
  // Inserting is how changes are merged; the log itself cannot be edited through this table.
  EXPECT_NE(db->exec("DELETE FROM crsql_changes"), "");
  EXPECT_NE(db->exec("UPDATE crsql_changes SET val = 'x'"), "");
  ASSERT_EQ(db->exec("SELECT crsql_finalize()"), "");
  // The cached statements are gone by now, so tracking this update has to prepare them again.
  ASSERT_EQ(db->exec("UPDATE messages SET body = 'after'"), "");
  EXPECT_EQ(db->scalar("SELECT val FROM crsql_changes WHERE cid = 'body'"), "after");
}

}  // namespace
}  // namespace crsqlite::testing
