/*
 * Checks the contact commands from both sides: through their answers, and through the rows they
 * leave in the database. The fixture gives each test a host unlocked as alice. Tests then use SQL
 * to fix times, plant plaintext rows or damage envelopes, which the commands themselves offer no
 * way to do. The tests outside the fixture build their own hosts, since they need one without an
 * identity or with poisoned locks.
 */
#include <gtest/gtest.h>

#include "db/contact_test_support.hpp"
#include "db/record_support.hpp"

namespace quorvale::testing {
namespace {

class ContactCommandsTest : public ::testing::Test {
 protected:
  // GoogleTest builds a new fixture object for each test, so rows and identities do not carry over
  // from one test to the next.
  void SetUp() override { unlock_as(host_, "alice"); }

  // The default name takes the first character of the peer id, so kBob becomes "name of b".
  // Members of `extra` are merged last and win over the defaults, which is how a test sets its own
  // displayName.
  void add(const std::string& peer_id, const Json& extra = Json::object()) {
    Json args = {{"peerId", peer_id}, {"displayName", "name of " + peer_id.substr(0, 1)}};
    args.update(extra);
    host_.ok("db_add_contact", args);
  }
  Json contacts() { return host_.ok("db_get_contacts"); }

  TestHost host_;
};

// Builds the full row that db_get_contacts should return. Comparing whole objects also catches a
// member too many, which checks on single fields would miss.
Json contact(const std::string& peer_id, const std::string& name, std::int64_t added_at, const std::string& status,
             const std::string& direction) {
  return {
      {"peerId", peer_id}, {"displayName", name}, {"addedAt", added_at}, {"status", status}, {"direction", direction}};
}

// Null and absent must give the same defaults, while an empty string counts as a given value and
// is kept.
TEST_F(ContactCommandsTest, AddStoresDetailsWithDefaultsForNullOrAbsent) {
  struct Case {
    Json extra;
    const char* status;
    const char* direction;
  } cases[] = {
      {Json::object(), "accepted", "outgoing"},
      {{{"status", nullptr}, {"direction", nullptr}}, "accepted", "outgoing"},
      {{{"status", "pending"}, {"direction", "incoming"}}, "pending", "incoming"},
      {{{"status", ""}, {"direction", "sideways"}}, "", "sideways"},  // stored as given
  };
  for (const auto& c : cases) {
    // Each case starts from an empty table, so the size check below speaks for this case alone.
    exec_sql(host_, "DELETE FROM contacts");
    // The exact second of the add cannot be known, so it is bounded by clock readings on both
    // sides. The time read back then goes into the expected row.
    std::int64_t before = unix_seconds_now();
    add(kBob, c.extra);
    Json rows = contacts();
    ASSERT_EQ(rows.size(), 1u) << c.extra.dump();
    std::int64_t added_at = rows[0]["addedAt"];
    EXPECT_GE(added_at, before);
    EXPECT_LE(added_at, unix_seconds_now());
    EXPECT_EQ(rows[0], contact(kBob, "name of b", added_at, c.status, c.direction)) << c.extra.dump();
  }
}

// The name mixes quotes, a backslash, a two-byte UTF-8 character and a newline, so the test pins
// how each is written in the sealed JSON as well as the round trip.
TEST_F(ContactCommandsTest, StoredRowRevealsOnlyPeerIdAndTimeAdded) {
  add(kBob, {{"displayName", "Bob \"the builder\" \\ Z\xC3\xBCrich\n"}, {"status", "pending"}});
  auto stored = query_sql(host_, "SELECT display_name, status, direction, is_encrypted FROM contacts");
  ASSERT_EQ(stored.size(), 1u);
  EXPECT_EQ(stored[0], (std::vector<Json>{"", "", "", 1}));

  // The sealed text is compact JSON with its four members in a fixed order.
  std::string expected = R"({"direction":"outgoing","display_name":"Bob \"the builder\" \\ Z)"
                         "\xC3\xBC"
                         R"(rich\n","peer_id":")" +
                         kBob + R"(","status":"pending"})";
  // Checks the sealed text byte for byte: a space after a colon or another member order would fail
  // here, though the list command would still read such a text.
  auto envelope = stored_envelope(host_, kBob);
  EXPECT_EQ(envelope.size(), expected.size() + 28);
  EXPECT_EQ(open_as_host(host_, envelope), expected);
  EXPECT_EQ(contacts()[0]["displayName"], "Bob \"the builder\" \\ Z\xC3\xBCrich\n");
}

TEST_F(ContactCommandsTest, ListIsOrderedByTimeAdded) {
  add(kBob);
  add(kCarol);
  add(kAlice);
  // Rows added in a quick run may share one second, so the times are set by hand. Bob, Carol and
  // Alice get 300, 100 and 200, which makes the expected order differ from the order of adding.
  exec_sql(host_, "UPDATE contacts SET added_at = 300 WHERE peer_id = '" + kBob +
                      "';"
                      "UPDATE contacts SET added_at = 100 WHERE peer_id = '" +
                      kCarol +
                      "';"
                      "UPDATE contacts SET added_at = 200 WHERE peer_id = '" +
                      kAlice + "';");
  Json rows = contacts();
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0]["peerId"], kCarol);
  EXPECT_EQ(rows[1]["peerId"], kAlice);
  EXPECT_EQ(rows[2]["peerId"], kBob);
}

TEST_F(ContactCommandsTest, AddingAgainReplacesTheWholeRow) {
  add(kBob, {{"status", "pending"}, {"direction", "incoming"}});
  // Moves the first add far into the past, so that a kept time (5) can be told from a fresh one
  // without waiting for the clock.
  exec_sql(host_, "UPDATE contacts SET added_at = 5");
  add(kBob, {{"displayName", "Robert"}});
  Json rows = contacts();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_GT(rows[0]["addedAt"].get<std::int64_t>(), 5);
  EXPECT_EQ(rows[0]["displayName"], "Robert");
  // The second add names neither status nor direction, so both fall back to the defaults;
  // "pending" and "incoming" from the first add must not survive.
  EXPECT_EQ(rows[0]["status"], "accepted");
  EXPECT_EQ(rows[0]["direction"], "outgoing");
}

TEST_F(ContactCommandsTest, UpdateStatusKeepsNameDirectionAndTimeAdded) {
  add(kBob, {{"status", "pending"}, {"direction", "incoming"}});
  // A fixed time of 42 shows that an update keeps the time, whereas adding again would set a new
  // one.
  exec_sql(host_, "UPDATE contacts SET added_at = 42");
  host_.ok("db_update_contact_status", {{"peerId", kBob}, {"status", "accepted"}});
  EXPECT_EQ(contacts(), Json::array({contact(kBob, "name of b", 42, "accepted", "incoming")}));
  EXPECT_EQ(query_sql(host_, "SELECT display_name, status, direction, is_encrypted FROM contacts")[0],
            (std::vector<Json>{"", "", "", 1}));

  // Changing a status starts with reading the stored contact, so an unknown peer fails at that
  // step and no row is made for it.
  EXPECT_EQ(host_.error("db_update_contact_status", {{"peerId", kCarol}, {"status", "accepted"}}),
            "get contact failed: Query returned no rows");
}

TEST_F(ContactCommandsTest, LegacyPlaintextRowsAreListedAndSealedOnWrite) {
  // These rows leave out is_encrypted and keep their details in the plain columns. Times 10 and 30
  // leave room for a sealed row at 20, which shows that both kinds are sorted together in one
  // list.
  exec_sql(host_,
           "INSERT INTO contacts (peer_id, display_name, added_at, status, direction) VALUES "
           "('" +
               kBob +
               "', 'Old Bob', 10, 'pending', 'incoming'), "
               "('" +
               kCarol + "', 'Old Carol', 30, 'accepted', 'outgoing')");
  add(kAlice);
  exec_sql(host_, "UPDATE contacts SET added_at = 20 WHERE peer_id = '" + kAlice + "'");
  EXPECT_EQ(contacts(), Json::array({contact(kBob, "Old Bob", 10, "pending", "incoming"),
                                     contact(kAlice, "name of a", 20, "accepted", "outgoing"),
                                     contact(kCarol, "Old Carol", 30, "accepted", "outgoing")}));

  host_.ok("db_update_contact_status", {{"peerId", kBob}, {"status", "accepted"}});
  // Sealed now, yet the old direction column is left as it was.
  EXPECT_EQ(query_sql(host_, "SELECT display_name, status, direction, is_encrypted FROM contacts WHERE peer_id = '" +
                                 kBob + "'")[0],
            (std::vector<Json>{"", "", "incoming", 1}));
  EXPECT_EQ(open_as_host(host_, stored_envelope(host_, kBob)),
            R"({"direction":"incoming","display_name":"Old Bob","peer_id":")" + kBob + R"(","status":"accepted"})");
  EXPECT_EQ(contacts()[0], contact(kBob, "Old Bob", 10, "accepted", "incoming"));

  // Adding replaces the row as a whole, so unlike the status update above it also empties the old
  // direction column.
  add(kCarol, {{"displayName", "New Carol"}});
  EXPECT_EQ(query_sql(host_, "SELECT display_name, status, direction, is_encrypted FROM contacts WHERE peer_id = '" +
                                 kCarol + "'")[0],
            (std::vector<Json>{"", "", "", 1}));
}

// The cases fail at successive stages: too short to hold a nonce, long enough but not decryptable,
// decrypted but not JSON, JSON but not an object, and decrypted bytes that are not UTF-8.
TEST_F(ContactCommandsTest, UnreadableSealedRowsFailTheList) {
  struct Case {
    std::vector<uint8_t> envelope;
    std::string expected_prefix;
  } cases[] = {
      {{1, 2, 3, 4, 5}, "row read failed: Failed to decrypt contact: ciphertext too short (missing nonce)"},
      {std::vector<uint8_t>(40, 7), "row read failed: Failed to decrypt contact: decrypt failed: "},
      {seal_as_host(host_, "not json"), "row read failed: Invalid contact JSON: "},
      {seal_as_host(host_, R"(["direction","display_name"])"), "row read failed: Invalid contact JSON: "},
      {seal_as_host(host_, "\xFF\xFE"),
       "row read failed: Failed to decrypt contact: invalid UTF-8 in decrypted contact data: "},
  };
  // A readable row stands beside the bad one, to show that one bad row fails the whole list
  // instead of being skipped.
  add(kBob);
  for (const auto& c : cases) {
    // Clears the row of the previous case, as store_envelope does a plain insert. The row of the
    // last case stays for the removal after the loop.
    exec_sql(host_, "DELETE FROM contacts WHERE peer_id = '" + kCarol + "'");
    store_envelope(host_, kCarol, c.envelope, 1);
    std::string error = host_.error("db_get_contacts");
    EXPECT_TRUE(error.starts_with(c.expected_prefix)) << error;
    error = host_.error("db_update_contact_status", {{"peerId", kCarol}, {"status", "accepted"}});
    // "row read failed: " is 17 characters long. Cutting it off leaves the cause, which the update
    // reports behind its own prefix.
    EXPECT_TRUE(error.starts_with("get contact failed: " + c.expected_prefix.substr(17))) << error;
  }
  // Removing the bad row needs no identity and brings the list back.
  host_.ok("db_remove_contact", {{"peerId", kCarol}});
  EXPECT_EQ(contacts().size(), 1u);
}

TEST_F(ContactCommandsTest, SealedMembersThatAreMissingOrNotStringsReadAsEmpty) {
  // The name is a number and the direction is absent, so both read as empty. The peer id shown
  // comes from the column, not from the "ignored" inside the seal, and the time is the 1 passed
  // here.
  store_envelope(host_, kCarol, seal_as_host(host_, R"({"display_name":7,"status":"pending","peer_id":"ignored"})"), 1);
  EXPECT_EQ(contacts(), Json::array({contact(kCarol, "", 1, "pending", "")}));
}

TEST_F(ContactCommandsTest, ContactsOfAnotherIdentityDoNotOpen) {
  add(kBob);
  // The reset leaves contact rows in place: the list below fails on Bob's row rather than coming
  // back empty.
  host_.ok("reset_identity");
  unlock_as(host_, "mallory");
  std::string error = host_.error("db_get_contacts");
  EXPECT_TRUE(error.starts_with("row read failed: Failed to decrypt contact: decrypt failed")) << error;
  error = host_.error("db_update_contact_status", {{"peerId", kBob}, {"status", "accepted"}});
  EXPECT_TRUE(error.starts_with("get contact failed: Failed to decrypt contact: decrypt failed")) << error;
  add(kBob);  // writing it again under this identity makes it readable
  EXPECT_EQ(contacts().size(), 1u);
}

TEST_F(ContactCommandsTest, RemoveDeletesOnlyTheContact) {
  add(kBob);
  add(kCarol);
  host_.ok("db_save_known_key", {{"peerId", kBob}, {"x25519Public", std::string(64, 'f')}});
  host_.ok("db_remove_contact", {{"peerId", kBob}});
  host_.ok("db_remove_contact", {{"peerId", kBob}});  // already gone: still fine
  Json rows = contacts();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0]["peerId"], kCarol);
  // The known key of the same peer outlives the contact, since removal touches only the contact
  // row.
  EXPECT_FALSE(host_.ok("db_get_known_key", {{"peerId", kBob}}).is_null());
}

TEST(ContactCommandsLocked, EveryDetailCommandNeedsTheIdentityAndLeavesNoTrace) {
  TestHost host;
  // Written by SQL because the add command needs an identity, which this host does not have yet.
  exec_sql(host, "INSERT INTO contacts (peer_id, display_name, status, direction) VALUES ('" + kBob +
                     "', 'Old Bob', 'pending', 'incoming')");
  struct Case {
    const char* command;
    Json args;
  } cases[] = {
      {"db_get_contacts", Json::object()},
      {"db_add_contact", {{"peerId", kCarol}, {"displayName", "Carol"}}},
      {"db_update_contact_status", {{"peerId", kBob}, {"status", "accepted"}}},
      {"db_update_contact_status", {{"peerId", kCarol}, {"status", "accepted"}}},
  };
  // Bob is stored and Carol is not, yet updating either gives the same error, so a locked host
  // does not tell which contacts exist.
  for (const auto& c : cases) EXPECT_EQ(host.error(c.command, c.args), "Identity not unlocked") << c.command;
  exec_sql(host, "DELETE FROM contacts");
  EXPECT_EQ(host.error("db_get_contacts"), "Identity not unlocked");  // even with nothing to hide
  EXPECT_TRUE(query_sql(host, "SELECT peer_id FROM contacts").empty());

  exec_sql(host, "INSERT INTO contacts (peer_id) VALUES ('" + kBob + "')");
  // Removal goes by peer id alone and opens nothing, so it works while locked, even on a row with
  // no details.
  host.ok("db_remove_contact", {{"peerId", kBob}});
  EXPECT_TRUE(query_sql(host, "SELECT peer_id FROM contacts").empty());
}

TEST(ContactCommandsLocks, PoisonedLocksAreReportedDatabaseFirst) {
  {
    TestHost host;
    unlock_as(host, "alice");
    // With only the identity lock poisoned, commands that seal or open details fail, while removal
    // still works because it does not take that lock.
    poison(*host.state().find<IdentityState>());
    EXPECT_EQ(host.error("db_get_contacts"), "identity lock failed: poisoned lock: another task failed inside");
    EXPECT_EQ(host.error("db_add_contact", {{"peerId", kBob}, {"displayName", "Bob"}}),
              "identity lock failed: poisoned lock: another task failed inside");
    host.ok("db_remove_contact", {{"peerId", kBob}});
  }
  {
    TestHost host;
    // With both locks poisoned, the message names the one taken first. Swapping the order of
    // locking in a command would change the error seen here.
    poison(host.db());
    poison(*host.state().find<IdentityState>());
    EXPECT_EQ(host.error("db_get_contacts"), "database lock failed: poisoned lock: another task failed inside");
    EXPECT_EQ(host.error("db_remove_contact", {{"peerId", kBob}}),
              "database lock failed: poisoned lock: another task failed inside");
  }
}

}  // namespace
}  // namespace quorvale::testing
