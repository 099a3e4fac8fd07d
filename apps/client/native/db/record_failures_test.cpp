/*
 * Makes one chosen SQL step of a command fail, then checks the error sentence and what the earlier
 * steps left in the tables. Writes are refused by triggers; reads fire no triggers, so for them a
 * table is renamed or dropped. One store is seeded once, and each case runs between BEGIN and
 * ROLLBACK on its connection, which removes both the sabotage and the command's changes before the
 * next case. A command that issued its own BEGIN would fail inside that transaction.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "db/message_test_support.hpp"

namespace quorvale::testing {
namespace {

// A store with one row in every table, so that every statement has
// something to act on.
void seed(TestHost& host) {
  // Sent from `a` to `b`, the same pair that the per-peer delete case uses; without a matching row
  // its triggers would never fire.
  add_message(host, message_payload("m1", "a", "b"));
  host.ok("db_create_group", {{"id", "g"}, {"name", "n"}, {"members", {"a"}}, {"creatorPeerId", "a"}});
  host.ok("db_save_group_key", {{"groupId", "g"}, {"symmetricKey", "k"}});
  host.ok("db_add_reaction", {{"messageId", "m1"}, {"emoji", "x"}, {"peerId", "a"}});
  // 'aged' dates from 1970 in Unix seconds and 'fresh' from now. Pruning thus removes 'aged' in
  // its age step and leaves 'fresh' to its excess step, so the two steps can be made to fail
  // separately.
  exec_sql(host,
           "INSERT INTO deleted_messages (id, deleted_at) VALUES ('aged', 1000), ('fresh', strftime('%s', 'now'))");
  host.ok("db_add_crash_report", {{"report",
                                   {{"id", "r"},
                                    {"timestamp", 1},
                                    {"error", "e"},
                                    {"stack", "s"},
                                    {"appVersion", "v"},
                                    {"os", "o"},
                                    {"source", "x"}}}});
}

// Returns the SQL of a trigger without running it. The static counter gives each trigger its own
// name: refuse0, refuse1 and so on. The trigger fires per row, so a statement that touches no row
// is not refused. ABORT undoes only the failing statement and keeps the transaction open, so
// earlier steps remain to be checked; INSERT OR IGNORE, as used for reactions, does not swallow
// it. A condition narrows the refusal, for example to "old.id = 'fresh'".
std::string refuse(const std::string& when, const std::string& table, const std::string& condition = "") {
  static int n = 0;
  return "CREATE TRIGGER refuse" + std::to_string(n++) + " BEFORE " + when + " ON " + table +
         (condition.empty() ? "" : " WHEN " + condition) + " BEGIN SELECT RAISE(ABORT, 'refused'); END";
}

// `sabotage` is SQL run just before the command, and `expected` is the whole error text.
// `check_sql` passes when it returns at least one row, so a row that must be gone is tested with
// WHERE NOT EXISTS; left empty, nothing is checked.
struct Case {
  const char* command;
  Json args;
  std::string sabotage;
  std::string expected;
  // Rows that must (still) be there afterwards: earlier steps stay done.
  std::string check_sql = "";
};

// The cases pin the order of steps within a command, and that a failure does not undo the steps
// before it. Deleting messages writes the blocklist first: if that is refused the message is still
// there, and if the delete is refused the id is already blocked. Deleting a group removes members,
// then the group, then its key. With `maxKeep` 0, refusing only 'fresh' lets the age step take
// 'aged' before the excess step fails. Reordering the steps of a command breaks these checks.
TEST(RecordFailures, EachStepReportsItsOwnSentence) {
  const Json peers = {{"peerId1", "a"}, {"peerId2", "b"}};
  const Case cases[] = {
      {"db_add_message",
       {{"message", message_payload("m2", "a", "b")}},
       refuse("INSERT", "messages"),
       "insert failed: refused"},
      {"db_edit_message",
       {{"id", "m1"}, {"newBody", "x"}, {"encrypted", false}, {"editedAt", 1}},
       refuse("UPDATE", "messages"),
       "edit message failed: refused"},
      {"db_seal_message", {{"id", "m1"}, {"body", "x"}}, refuse("UPDATE", "messages"), "seal message failed: refused"},
      {"db_mark_delivered",
       {{"id", "m1"}, {"status", 2}},
       refuse("UPDATE", "messages"),
       "mark delivered failed: refused"},
      {"db_mark_delivered_batch",
       {{"ids", {"m1"}}, {"status", 2}},
       refuse("UPDATE", "messages"),
       "mark delivered batch failed: refused"},
      {"db_delete_single_message",
       {{"id", "m1"}},
       refuse("INSERT", "deleted_messages"),
       "blocklist insert failed: refused",
       "SELECT 1 FROM messages WHERE id = 'm1'"},
      {"db_delete_single_message",
       {{"id", "m1"}},
       refuse("DELETE", "messages"),
       "delete message failed: refused",
       "SELECT 1 FROM deleted_messages WHERE id = 'm1'"},
      {"db_clear_messages", Json::object(), refuse("INSERT", "deleted_messages"), "blocklist insert failed: refused",
       "SELECT 1 FROM messages WHERE id = 'm1'"},
      {"db_clear_messages", Json::object(), refuse("DELETE", "messages"), "clear messages failed: refused",
       "SELECT 1 FROM deleted_messages WHERE id = 'm1'"},
      {"db_delete_messages_for_peer", peers, refuse("INSERT", "deleted_messages"), "blocklist insert failed: refused",
       "SELECT 1 FROM messages WHERE id = 'm1'"},
      {"db_delete_messages_for_peer", peers, refuse("DELETE", "messages"), "delete peer messages failed: refused",
       "SELECT 1 FROM deleted_messages WHERE id = 'm1'"},
      {"db_clear_deleted_messages", Json::object(), refuse("DELETE", "deleted_messages"),
       "clear deleted_messages failed: refused"},
      {"db_prune_deleted_ids",
       {{"maxKeep", 0}},
       refuse("DELETE", "deleted_messages"),
       "prune old deleted IDs failed: refused"},
      {"db_prune_deleted_ids",
       {{"maxKeep", 0}},
       refuse("DELETE", "deleted_messages", "old.id = 'fresh'"),
       "prune excess deleted IDs failed: refused",
       "SELECT 1 WHERE NOT EXISTS (SELECT 1 FROM deleted_messages WHERE id = 'aged')"},
      {"db_prune_deleted_ids",
       {{"maxKeep", 0}},
       "ALTER TABLE deleted_messages RENAME TO gone",
       "prune old deleted IDs failed: no such table: deleted_messages"},
      {"db_index_message",
       {{"message", {{"messageId", "m1"}, {"plaintextBody", "x"}, {"senderName", "a"}, {"timestamp", 1}}}},
       "DROP TABLE message_fts",
       "fts delete failed: no such table: message_fts"},
      {"db_search_messages",
       {{"query", "x"}, {"limit", 1}},
       "DROP TABLE message_fts",
       "prepare search failed: no such table: message_fts"},
      {"db_get_all_messages", Json::object(), "ALTER TABLE messages RENAME TO gone",
       "prepare failed: no such table: messages"},
      {"db_create_group",
       {{"id", "g2"}, {"name", "n"}, {"members", {"a"}}},
       refuse("INSERT", "groups"),
       "create group failed: refused"},
      {"db_create_group",
       {{"id", "g2"}, {"name", "n"}, {"members", {"a", "b"}}},
       refuse("INSERT", "group_members", "new.peer_id = 'b'"),
       "add group member failed: refused",
       "SELECT 1 FROM group_members WHERE group_id = 'g2' AND peer_id = 'a'"},
      {"db_get_groups", Json::object(), "ALTER TABLE groups RENAME TO gone", "prepare failed: no such table: groups"},
      {"db_get_groups", Json::object(), "ALTER TABLE group_members RENAME TO gone",
       "prepare members failed: no such table: group_members"},
      {"db_delete_group",
       {{"id", "g"}},
       refuse("DELETE", "group_members"),
       "delete group members failed: refused",
       "SELECT 1 FROM groups WHERE id = 'g'"},
      {"db_delete_group",
       {{"id", "g"}},
       refuse("DELETE", "groups"),
       "delete group failed: refused",
       "SELECT 1 FROM group_keys WHERE group_id = 'g' AND NOT EXISTS (SELECT 1 FROM group_members)"},
      {"db_delete_group",
       {{"id", "g"}},
       refuse("DELETE", "group_keys"),
       "delete group key failed: refused",
       "SELECT 1 WHERE NOT EXISTS (SELECT 1 FROM groups)"},
      {"db_remove_group_member",
       {{"groupId", "g"}, {"peerId", "a"}},
       refuse("DELETE", "group_members"),
       "remove group member failed: refused"},
      {"db_save_group_key",
       {{"groupId", "g"}, {"symmetricKey", "k2"}},
       refuse("INSERT", "group_keys"),
       "save group key failed: refused",
       "SELECT 1 FROM group_keys WHERE symmetric_key = 'k'"},
      {"db_get_all_group_keys", Json::object(), "ALTER TABLE group_keys RENAME TO gone",
       "prepare failed: no such table: group_keys"},
      {"db_add_reaction",
       {{"messageId", "m1"}, {"emoji", "y"}, {"peerId", "a"}},
       refuse("INSERT", "message_reactions"),
       "add reaction failed: refused"},
      {"db_remove_reaction",
       {{"messageId", "m1"}, {"emoji", "x"}, {"peerId", "a"}},
       refuse("DELETE", "message_reactions"),
       "remove reaction failed: refused"},
      {"db_get_all_reactions", Json::object(), "ALTER TABLE message_reactions RENAME TO gone",
       "prepare failed: no such table: message_reactions"},
      {"db_set_app_setting",
       {{"key", "k"}, {"value", "v"}},
       refuse("INSERT", "app_settings"),
       "set app setting failed: refused"},
      {"db_set_crash_reporting_enabled",
       {{"enabled", true}},
       refuse("INSERT", "app_settings"),
       "set crash reporting enabled failed: refused"},
      {"db_add_crash_report",
       {{"report",
         {{"id", "r2"},
          {"timestamp", 1},
          {"error", "e"},
          {"stack", "s"},
          {"appVersion", "v"},
          {"os", "o"},
          {"source", "x"}}}},
       refuse("INSERT", "crash_reports"),
       "insert crash report failed: refused"},
      {"db_get_crash_reports", Json::object(), "ALTER TABLE crash_reports RENAME TO gone",
       "prepare failed: no such table: crash_reports"},
      {"db_clear_crash_reports", Json::object(), refuse("DELETE", "crash_reports"),
       "clear crash reports failed: refused"},
  };
  // Each case runs inside a transaction that is rolled back afterwards, so
  // one seeded store serves them all.
  TestHost host(TestHost::Extension::None);
  // Runs outside any transaction, so each ROLLBACK below returns to exactly these rows.
  seed(host);
  for (const auto& c : cases) {
    exec_sql(host, "BEGIN");
    // Schema changes are transactional in SQLite, so the ROLLBACK also removes the trigger and
    // restores a renamed or dropped table.
    exec_sql(host, c.sabotage);
    EXPECT_EQ(host.error(c.command, c.args), c.expected) << c.command << " after " << c.sabotage;
    // Taken only after the command has returned, since the command needs the same lock. It is
    // released at the end of each pass, before the next case starts.
    auto db = host.db().lock();
    ASSERT_TRUE(db.ok());
    if (!c.check_sql.empty()) {
      // Runs on the same connection with the transaction still open, so it sees the command's
      // uncommitted changes.
      auto check = (*db)->prepare(c.check_sql);
      ASSERT_TRUE(check.ok()) << check.error().message;
      auto row = check->step();
      // One row is enough; its value is not looked at.
      EXPECT_TRUE(row.ok() && *row) << c.command << ": expected state missing: " << c.check_sql;
    }
    // ROLLBACK fails when no transaction is open, so this also shows that the command did not end
    // the one begun above.
    ASSERT_TRUE((*db)->exec("ROLLBACK").ok());
  }
  // After all the refused and partly completed deletes, the seeded `m1` is back and is the only
  // message.
  EXPECT_EQ(host.ok("db_get_all_messages").size(), 1u);
}

}  // namespace
}  // namespace quorvale::testing
