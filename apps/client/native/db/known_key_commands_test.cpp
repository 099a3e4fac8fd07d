/*
 * Checks the known-key commands through a TestHost: what a first save stores, what later saves
 * move, and how renaming, listing, clearing and failures behave. Tests save and fetch through the
 * fixture's helpers, and use direct SQL to backdate times or plant a value of the wrong type that
 * the commands would not store.
 */
#include <gtest/gtest.h>

#include "db/contact_test_support.hpp"
#include "db/record_support.hpp"

namespace quorvale::testing {
namespace {

// Sixty-four characters is the length of a 32-byte key in hex. The two keys differ throughout, so
// a replaced key is plain to see.
const std::string kKey1(64, '1');
const std::string kKey2(64, '2');

class KnownKeyCommandsTest : public ::testing::Test {
 protected:
  void save(const std::string& peer_id, const std::string& key) {
    host_.ok("db_save_known_key", {{"peerId", peer_id}, {"x25519Public", key}});
  }
  Json get(const std::string& peer_id) { return host_.ok("db_get_known_key", {{"peerId", peer_id}}); }

  TestHost host_;
};

TEST_F(KnownKeyCommandsTest, FirstSaveSetsBothTimesAndNoName) {
  EXPECT_TRUE(get(kBob).is_null());
  // The clock is read before and after the save, which brackets the stored time without assuming
  // its exact value.
  std::int64_t before = unix_seconds_now();
  save(kBob, kKey1);
  Json row = get(kBob);
  std::int64_t seen = row["firstSeen"];
  EXPECT_GE(seen, before);
  EXPECT_LE(seen, unix_seconds_now());
  EXPECT_EQ(
      row,
      (Json{{"peerId", kBob}, {"x25519Public", kKey1}, {"firstSeen", seen}, {"lastSeen", seen}, {"displayName", ""}}));
}

TEST_F(KnownKeyCommandsTest, LaterSavesMoveKeyAndLastSeenOnly) {
  save(kBob, kKey1);
  host_.ok("db_update_known_key_display_name", {{"peerId", kBob}, {"displayName", "Bob"}});
  // Both times go far into the past so that a save within the same second still shows which of
  // them moved.
  exec_sql(host_, "UPDATE known_keys SET first_seen = 1000, last_seen = 2000");

  save(kBob, kKey2);
  Json row = get(kBob);
  EXPECT_EQ(row["x25519Public"], kKey2);
  EXPECT_EQ(row["firstSeen"], 1000);
  // One second of slack covers a clock tick after the save: stored at 100 and checked at 101, the
  // test is 100 >= 100.
  EXPECT_GE(row["lastSeen"].get<std::int64_t>(), unix_seconds_now() - 1);
  EXPECT_EQ(row["displayName"], "Bob");

  // The same key again still counts as a sighting.
  exec_sql(host_, "UPDATE known_keys SET last_seen = 2000");
  save(kBob, kKey2);
  EXPECT_GT(get(kBob)["lastSeen"].get<std::int64_t>(), 2000);
  EXPECT_EQ(host_.ok("db_get_all_known_keys").size(), 1u);
}

TEST_F(KnownKeyCommandsTest, DisplayNameNeedsAnExistingRow) {
  host_.ok("db_update_known_key_display_name", {{"peerId", kCarol}, {"displayName", "Carol"}});
  EXPECT_TRUE(get(kCarol).is_null());
  save(kCarol, kKey1);
  host_.ok("db_update_known_key_display_name", {{"peerId", kCarol}, {"displayName", "Carol"}});
  EXPECT_EQ(get(kCarol)["displayName"], "Carol");
}

TEST_F(KnownKeyCommandsTest, ListAllInTableOrderThenClear) {
  // The peers are saved out of id order, so a listing sorted by id would fail the checks below.
  save(kCarol, kKey1);
  save(kAlice, kKey2);
  save(kBob, kKey1);
  Json all = host_.ok("db_get_all_known_keys");
  ASSERT_EQ(all.size(), 3u);
  EXPECT_EQ(all[0]["peerId"], kCarol);
  EXPECT_EQ(all[1]["peerId"], kAlice);
  EXPECT_EQ(all[2]["peerId"], kBob);
  EXPECT_EQ(all[1], get(kAlice));

  host_.ok("db_clear_known_keys");
  EXPECT_EQ(host_.ok("db_get_all_known_keys"), Json::array());
  // Clearing an empty table must succeed too.
  host_.ok("db_clear_known_keys");
}

TEST_F(KnownKeyCommandsTest, MistypedStoredValuesFailTheRead) {
  save(kBob, kKey1);
  // X'00ff' is a blob, which SQLite keeps as a blob even in a text column, so reading it as text
  // fails.
  exec_sql(host_, "UPDATE known_keys SET x25519_public = X'00ff' WHERE peer_id = '" + kBob + "'");
  std::string error = host_.error("db_get_known_key", {{"peerId", kBob}});
  EXPECT_TRUE(error.starts_with("row read failed: ")) << error;
  // One unreadable row fails the whole listing instead of being left out.
  error = host_.error("db_get_all_known_keys");
  EXPECT_TRUE(error.starts_with("row read failed: ")) << error;
}

TEST_F(KnownKeyCommandsTest, PoisonedDatabaseLock) {
  // After this the lock reports an error to whoever takes it, and the commands must pass that on
  // as their own error.
  poison(host_.db());
  const std::string poisoned = "database lock failed: poisoned lock: another task failed inside";
  EXPECT_EQ(host_.error("db_get_known_key", {{"peerId", kBob}}), poisoned);
  EXPECT_EQ(host_.error("db_save_known_key", {{"peerId", kBob}, {"x25519Public", kKey1}}), poisoned);
  EXPECT_EQ(host_.error("db_clear_known_keys"), poisoned);
}

}  // namespace
}  // namespace quorvale::testing
