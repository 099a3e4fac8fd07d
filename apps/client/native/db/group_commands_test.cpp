/*
 * Runs the group and group-key commands through a TestHost and checks the JSON they answer. The
 * fixture's helpers create a group, pick its row out of the listing by id and sort its members, so
 * the tests store and read through the same commands. Direct SQL steps in where a test needs a
 * known created_at, because no command argument here sets it.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "db/message_test_support.hpp"

namespace quorvale::testing {
namespace {

class GroupCommands : public ::testing::Test {
 protected:
  TestHost host;

  // The creator is Json rather than a string so that a test can pass null as well as a peer id.
  void create(const std::string& id, const std::string& name, const Ids& members, const Json& creator) {
    host.ok("db_create_group", {{"id", id}, {"name", name}, {"members", members}, {"creatorPeerId", creator}});
  }
  Json group(const std::string& id) { return row_with_id(host.ok("db_get_groups"), id); }
  // Sorting makes the comparisons independent of the order in which the command lists members;
  // expected lists must be written in sorted order too.
  static Ids members_of(const Json& group) {
    Ids members = group.at("members").get<Ids>();
    std::sort(members.begin(), members.end());
    return members;
  }
};

TEST_F(GroupCommands, CreatingAgainAddsMembersButKeepsTheFirstRecord) {
  create("g1", "First", {kAlice, kBob}, kAlice);
  // Two creates in quick succession could get the same time, so the first record is moved to 1000,
  // where a second create that stamped it anew would show.
  exec_sql(host, "UPDATE groups SET created_at = 1000 WHERE id = 'g1'");
  // Bob repeats a member from the first call and Carol repeats within this one, so both kinds of
  // duplicate must collapse to three members.
  create("g1", "Renamed", {kBob, kCarol, kCarol}, kCarol);

  Json g1 = group("g1");
  EXPECT_EQ(g1["name"], "First");
  EXPECT_EQ(g1["createdAt"], 1000);
  EXPECT_EQ(g1["creatorPeerId"], kAlice);
  EXPECT_EQ(members_of(g1), (Ids{kAlice, kBob, kCarol}));
}

TEST_F(GroupCommands, RowShapeAndCreatorDefaults) {
  const std::pair<const char*, Json> cases[] = {{"null", nullptr}, {"given", kBob}};
  for (const auto& [what, creator] : cases) create(std::string("g-") + what, "Name", {}, creator);
  // Here the creator key is absent altogether, which must read back the same as an explicit null.
  host.ok("db_create_group", {{"id", "g-absent"}, {"name", "Name"}, {"members", Ids{}}});

  EXPECT_EQ(group("g-null")["creatorPeerId"], "");
  EXPECT_EQ(group("g-absent")["creatorPeerId"], "");
  Json given = group("g-given");
  EXPECT_EQ(given["creatorPeerId"], kBob);
  EXPECT_EQ(given["members"], Json::array());
  EXPECT_GT(given["createdAt"].get<std::int64_t>(), 1600000000);
  // The five keys are id, name, members, createdAt and creatorPeerId; a key added to the row has
  // to be added here.
  EXPECT_EQ(given.size(), 5u);
}

TEST_F(GroupCommands, ListedByCreationTimeThenStorageOrder) {
  for (const char* id : {"g3", "g1", "g2", "g0"}) create(id, id, {kAlice}, nullptr);
  // g0 was created last, so moving it back ten puts it first by time alone. The rest keep their
  // insertion order, even if the clock ticks between two creates.
  exec_sql(host, "UPDATE groups SET created_at = created_at - 10 WHERE id = 'g0'");
  EXPECT_EQ(ids_of(host.ok("db_get_groups")), (Ids{"g0", "g3", "g1", "g2"}));
}

TEST_F(GroupCommands, DeleteDropsMembersAndKeyButKeepsMessages) {
  create("g1", "One", {kAlice, kBob}, kAlice);
  create("g2", "Two", {kAlice}, kAlice);
  host.ok("db_save_group_key", {{"groupId", "g1"}, {"symmetricKey", "key1"}});
  host.ok("db_save_group_key", {{"groupId", "g2"}, {"symmetricKey", "key2"}});
  add_message(host, message_payload("m1", kAlice, "g1"));

  host.ok("db_delete_group", {{"id", "g1"}});
  // Deleting an unknown id succeeds and changes nothing.
  host.ok("db_delete_group", {{"id", "never-existed"}});

  EXPECT_EQ(ids_of(host.ok("db_get_groups")), Ids{"g2"});
  EXPECT_EQ(host.ok("db_get_all_group_keys"), (Json{{{"groupId", "g2"}, {"symmetricKey", "key2"}}}));
  EXPECT_EQ(ids_of(host.ok("db_get_all_messages")), Ids{"m1"});
  // A group made again under the same id starts without the old members.
  create("g1", "Again", {kCarol}, kCarol);
  EXPECT_EQ(members_of(group("g1")), Ids{kCarol});
}

TEST_F(GroupCommands, RemoveMemberTouchesOnlyThatPair) {
  create("g1", "One", {kAlice, kBob}, kAlice);
  create("g2", "Two", {kBob}, kAlice);
  host.ok("db_remove_group_member", {{"groupId", "g1"}, {"peerId", kBob}});
  // Carol was never in g1, and removing her is still no error.
  host.ok("db_remove_group_member", {{"groupId", "g1"}, {"peerId", kCarol}});
  EXPECT_EQ(members_of(group("g1")), Ids{kAlice});
  EXPECT_EQ(members_of(group("g2")), Ids{kBob});
}

TEST_F(GroupCommands, SavingAKeyReplacesTheOldOne) {
  // No group row exists in this test, so a key can be stored before its group.
  host.ok("db_save_group_key", {{"groupId", "g1"}, {"symmetricKey", "old"}});
  host.ok("db_save_group_key", {{"groupId", "g1"}, {"symmetricKey", "rotated"}});
  EXPECT_EQ(host.ok("db_get_all_group_keys"), (Json{{{"groupId", "g1"}, {"symmetricKey", "rotated"}}}));
}

TEST_F(GroupCommands, RejectsMalformedArguments) {
  struct Case {
    Json args;
    const char* expected;
  };
  // In the second case `{1}` becomes the JSON array [1], so the error concerns an element and not
  // the list itself.
  const Case cases[] = {
      {{{"id", "g"}, {"name", "n"}, {"members", "a,b"}},
       "invalid args `members` for command `db_create_group`: invalid type: string, expected a sequence"},
      {{{"id", "g"}, {"name", "n"}, {"members", {1}}},
       "invalid args `members` for command `db_create_group`: invalid type: integer `1`, expected a string"},
      {{{"id", "g"}, {"members", Ids{}}},
       "invalid args `name` for command `db_create_group`: command db_create_group missing required key name"},
  };
  for (const auto& c : cases) EXPECT_EQ(host.error("db_create_group", c.args), c.expected);
  // A refused call must leave no group behind.
  EXPECT_EQ(host.ok("db_get_groups"), Json::array());
}

}  // namespace
}  // namespace quorvale::testing
