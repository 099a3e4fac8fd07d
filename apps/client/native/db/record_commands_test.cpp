/*
 * Calls the record commands by name with JSON arguments, the way the front end does. One table of
 * calls serves two tests: on a working store each command has to answer, and on a poisoned lock
 * each has to give the same error. The last test follows a single message through a separate host
 * process, from adding it to searching for it.
 */
#include <gtest/gtest.h>

#include <string>

#include "db/message_test_support.hpp"
#include "testing/stdio_host.hpp"
#include "testing/temp_dir.hpp"

namespace quorvale::testing {
namespace {

// Every record command with arguments that would otherwise succeed.
const std::pair<const char*, Json> kRecordCommands[] = {
    {"db_add_message", {{"message", message_payload("m1", "a", "b")}}},
    {"db_get_all_messages", Json::object()},
    {"db_get_messages_since", {{"lastId", ""}}},
    {"db_get_messages_page", {{"beforeId", ""}, {"limit", 10}}},
    {"db_get_messages", {{"peerId1", "a"}, {"peerId2", "b"}}},
    {"db_get_messages_by_ids", {{"ids", {"m1"}}}},
    {"db_get_message_ids", {{"peerId1", "a"}, {"peerId2", "b"}}},
    {"db_get_missing_messages", {{"peerId1", "a"}, {"peerId2", "b"}, {"knownIds", {"m1"}}}},
    {"db_edit_message", {{"id", "m1"}, {"newBody", "x"}, {"encrypted", false}, {"editedAt", 1}}},
    {"db_seal_message", {{"id", "m1"}, {"body", "x"}}},
    {"db_delete_single_message", {{"id", "m1"}}},
    {"db_delete_messages_for_peer", {{"peerId1", "a"}, {"peerId2", "b"}}},
    {"db_clear_messages", Json::object()},
    {"db_clear_deleted_messages", Json::object()},
    {"db_get_deleted_message_ids", Json::object()},
    {"db_prune_deleted_ids", {{"maxKeep", 10}}},
    {"db_mark_delivered", {{"id", "m1"}}},
    {"db_mark_delivered_batch", {{"ids", {"m1"}}, {"status", 2}}},
    {"db_get_peer_ids_with_messages", Json::object()},
    {"db_index_message",
     {{"message", {{"messageId", "m1"}, {"plaintextBody", "x"}, {"senderName", "a"}, {"timestamp", 1}}}}},
    {"db_index_messages",
     {{"messages", {{{"messageId", "m1"}, {"plaintextBody", "x"}, {"senderName", "a"}, {"timestamp", 1}}}}}},
    {"db_search_messages", {{"query", "x"}, {"limit", 20}}},
    {"db_create_group", {{"id", "g"}, {"name", "n"}, {"members", {"a"}}, {"creatorPeerId", nullptr}}},
    {"db_get_groups", Json::object()},
    {"db_delete_group", {{"id", "g"}}},
    {"db_remove_group_member", {{"groupId", "g"}, {"peerId", "a"}}},
    {"db_save_group_key", {{"groupId", "g"}, {"symmetricKey", "k"}}},
    {"db_get_all_group_keys", Json::object()},
    {"db_add_reaction", {{"messageId", "m1"}, {"emoji", "x"}, {"peerId", "a"}}},
    {"db_remove_reaction", {{"messageId", "m1"}, {"emoji", "x"}, {"peerId", "a"}}},
    {"db_get_all_reactions", Json::object()},
    {"db_get_app_setting", {{"key", "k"}}},
    {"db_set_app_setting", {{"key", "k"}, {"value", "v"}}},
    {"db_add_crash_report",
     {{"report",
       {{"id", "r"},
        {"timestamp", 1},
        {"error", "e"},
        {"stack", "s"},
        {"appVersion", "v"},
        {"os", "o"},
        {"source", "x"}}}}},
    {"db_get_crash_reports", Json::object()},
    {"db_clear_crash_reports", Json::object()},
    {"db_get_crash_reporting_enabled", Json::object()},
    {"db_set_crash_reporting_enabled", {{"enabled", true}}},
};

// All calls share one host and run in table order, so later ones work on what earlier ones left:
// `m1` is added before it is edited, sealed and deleted. By the time db_mark_delivered runs, `m1`
// is gone, and updating no row still has to count as success. That entry also omits `status`,
// which shows the argument is optional.
TEST(RecordCommands, EveryCommandAnswersThroughTheDispatcher) {
  TestHost host;
  for (const auto& [name, args] : kRecordCommands) host.ok(name, args);
}

TEST(RecordCommands, PoisonedLockFailsEveryCommand) {
  TestHost host;
  // Done before the first call. The lock stays poisoned, so each command fails on taking it,
  // before its own SQL matters, and the text is the same for all.
  poison(host.db());
  for (const auto& [name, args] : kRecordCommands) {
    EXPECT_EQ(host.error(name, args), "database lock failed: poisoned lock: another task failed inside") << name;
  }
}

// What the front end sees through the real process: answers, nulls, errors.
TEST(RecordCommands, MessagePathThroughTheRealProcess) {
  TempDir dir;
  StdioHost host(dir.path());
  Json message = message_payload("m1", "a", "b", {{"encrypted", true}});
  EXPECT_EQ(host.request("db_add_message", {{"message", message}})["ok"], true);
  // The id is already stored, so the answer is false and not an error.
  EXPECT_EQ(host.request("db_add_message", {{"message", message}})["ok"], false);
  // A null status counts as a missing one and sets the message to 1, which the deliveryStatus
  // check below relies on.
  EXPECT_EQ(host.request("db_mark_delivered", {{"id", "m1"}, {"status", nullptr}})["ok"], nullptr);
  // Search text is handed over separately from the stored body, so an encrypted message can be
  // found by its plaintext.
  host.request(
      "db_index_message",
      {{"message", {{"messageId", "m1"}, {"plaintextBody", "hello there"}, {"senderName", "A"}, {"timestamp", 1}}}});

  Json rows = host.request("db_get_all_messages")["ok"];
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0]["deliveryStatus"], 1);
  EXPECT_EQ(rows[0]["encrypted"], true);
  EXPECT_EQ(host.request("db_search_messages", {{"query", "hello"}, {"limit", 20}})["ok"][0]["snippet"],
            "<mark>hello</mark> there");
  // A lone double quote opens a full-text string that never ends. SQLite finds this when the query
  // is stepped, not when it is prepared, hence the "row read failed" prefix. Only the prefix is
  // compared, as the rest is SQLite's own wording.
  std::string error = host.request("db_search_messages", {{"query", "\""}, {"limit", 20}})["error"];
  EXPECT_EQ(error.rfind("row read failed: ", 0), 0u) << error;
  EXPECT_EQ(host.finish(), 0);
}

}  // namespace
}  // namespace quorvale::testing
