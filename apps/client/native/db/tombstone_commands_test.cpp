/*
 * Runs the tombstone commands by name through a test host and compares the ids left among the
 * messages and the tombstones. Where age matters, tombstones are written straight into the table,
 * because the commands can only stamp the current time. The whole suite repeats for each storage
 * that both_storages() supplies.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "db/message_test_support.hpp"

namespace quorvale::testing {
namespace {

constexpr std::int64_t kDay = 24 * 60 * 60;

std::int64_t now_seconds() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// Works on its own copy. Tombstone ids are read back in no promised order, so they are sorted
// before being compared.
Ids sorted(Ids ids) {
  std::sort(ids.begin(), ids.end());
  return ids;
}

// GoogleTest builds a new fixture, and with it a new host, for each test, so rows never leak from
// one test to another.
class TombstoneCommands : public ::testing::TestWithParam<TestHost::Extension> {
 protected:
  TestHost host{GetParam()};

  Ids tombstones() { return sorted(ids_of(host.ok("db_get_deleted_message_ids"))); }
  // Not sorted, so expectations depend on the order in which the command returns the messages.
  Ids messages() { return ids_of(host.ok("db_get_all_messages")); }

  // Tombstones with chosen ages in seconds (0 stores an undated one).
  void add_tombstones(const std::vector<std::pair<std::string, std::int64_t>>& ids_and_ages) {
    for (const auto& [id, age] : ids_and_ages) {
      // A larger age means an older tombstone: 50 is stored as now minus 50. Age 0 does not mean
      // "just now" but stores a plain 0.
      std::int64_t deleted_at = age == 0 ? 0 : now_seconds() - age;
      exec_sql(host, "INSERT INTO deleted_messages (id, deleted_at) VALUES ('" + id + "', " +
                         std::to_string(deleted_at) + ")");
    }
  }
};

TEST_P(TombstoneCommands, DeleteSingleLeavesATombstoneEvenWithoutAMessage) {
  add_message(host, message_payload("01", kAlice, kBob));
  add_message(host, message_payload("02", kAlice, kBob));
  std::int64_t before = now_seconds();
  host.ok("db_delete_single_message", {{"id", "01"}});
  host.ok("db_delete_single_message", {{"id", "not-yet-arrived"}});
  // Deleting the same id again must succeed and leave a single tombstone for it.
  host.ok("db_delete_single_message", {{"id", "01"}});

  EXPECT_EQ(messages(), Ids{"02"});
  EXPECT_EQ(tombstones(), (Ids{"01", "not-yet-arrived"}));
  auto db = host.db().lock();
  ASSERT_TRUE(db.ok());
  // If even the smallest deleted_at is no earlier than the start of the test, every tombstone was
  // dated.
  auto query = (*db)->prepare("SELECT MIN(deleted_at) FROM deleted_messages");
  ASSERT_TRUE(query.ok());
  ASSERT_TRUE(*query->step());
  EXPECT_GE(query->column_int(0), before);
}

TEST_P(TombstoneCommands, ClearMessagesTombstonesEveryFormerId) {
  for (const char* id : {"01", "02", "03"}) add_message(host, message_payload(id, kAlice, kBob));
  host.ok("db_clear_messages");
  EXPECT_EQ(messages(), Ids{});
  EXPECT_EQ(tombstones(), (Ids{"01", "02", "03"}));

  host.ok("db_clear_deleted_messages");
  EXPECT_EQ(tombstones(), Ids{});
}

TEST_P(TombstoneCommands, DeleteForPeerRemovesOnlyThatConversation) {
  add_message(host, message_payload("01", kAlice, kBob));
  add_message(host, message_payload("02", kBob, kAlice));
  add_message(host, message_payload("03", kAlice, kCarol));
  add_message(host, message_payload("04", kCarol, kBob));

  // The peers are given in the opposite order to message 01 and the same order as 02, and both
  // must go. 03 and 04 each share only one peer with the pair and stay.
  host.ok("db_delete_messages_for_peer", {{"peerId1", kBob}, {"peerId2", kAlice}});
  EXPECT_EQ(messages(), (Ids{"03", "04"}));
  EXPECT_EQ(tombstones(), (Ids{"01", "02"}));
}

// In the first case five tombstones against a limit of 2 leave an excess of 3, so the oldest go: a
// (50), c (40) and e (30). List the kept ids in sorted order, since tombstones() sorts what it
// reads.
TEST_P(TombstoneCommands, PruneByAgeAndByMaxKeep) {
  struct Case {
    const char* what;
    std::vector<std::pair<std::string, std::int64_t>> tombstones;
    std::int64_t max_keep;
    std::uint64_t removed;
    Ids kept;
  };
  const Case cases[] = {
      {"keeps the newest two of five", {{"a", 50}, {"b", 10}, {"c", 40}, {"d", 20}, {"e", 30}}, 2, 3, {"b", "d"}},
      {"ages out past 30 days whatever maxKeep says",
       {{"old1", 31 * kDay}, {"old2", 40 * kDay}, {"young", 29 * kDay}},
       100,
       2,
       {"young"}},
      {"undated tombstones never age but still count", {{"undated", 0}, {"old", 31 * kDay}, {"new", 5}}, 1, 2, {"new"}},
      {"under the limit removes nothing", {{"a", 5}, {"b", 6}}, 2, 0, {"a", "b"}},
      {"negative maxKeep removes all", {{"a", 5}, {"b", 6}}, -7, 2, {}},
      {"lowest maxKeep cannot overflow", {{"a", 5}}, INT64_MIN, 1, {}},
  };
  for (const auto& c : cases) {
    // All cases share one host, so each has to start from an empty table.
    host.ok("db_clear_deleted_messages");
    add_tombstones(c.tombstones);
    EXPECT_EQ(host.ok("db_prune_deleted_ids", {{"maxKeep", c.max_keep}}), Json(c.removed)) << c.what;
    EXPECT_EQ(tombstones(), c.kept) << c.what;
  }
}

TEST_P(TombstoneCommands, PruneLeavesMessagesAlone) {
  add_message(host, message_payload("01", kAlice, kBob));
  add_tombstones({{"x", 31 * kDay}});
  // The age pass already removes x, leaving a count of 0. As 0 is not below 0, the second delete
  // is skipped and the result is 1.
  EXPECT_EQ(host.ok("db_prune_deleted_ids", {{"maxKeep", 0}}), Json(1));
  EXPECT_EQ(messages(), Ids{"01"});
}

INSTANTIATE_TEST_SUITE_P(Replication, TombstoneCommands, both_storages(), storage_name);

}  // namespace
}  // namespace quorvale::testing
