/*
 * Exercises the replication commands of a running host: reading the change feed, applying it to
 * another database, saving sync state, and opening or upgrading a store on disk. Most cases take
 * the feed of one TestHost, pass it whole or altered to another, and compare what the two then
 * list. The startup cases work on real files instead, and a StdioHost is finished before the same
 * directory is opened again. Feeds are plain Json, so a test can cut, reorder or damage single
 * changes before applying them.
 */
#include <gtest/gtest.h>

#include <map>

#include "db/message_test_support.hpp"
#include "host/startup.hpp"
#include "testing/stdio_host.hpp"

namespace quorvale::testing {
namespace {

// `since` is exclusive: the answer starts with the first version above it. Changes that came from
// `peer_site` are left out, whichever host relayed them.
Json changes_since(TestHost& host, const std::string& peer_site, std::int64_t since) {
  return host.ok("db_get_changes_since", {{"peerSiteId", peer_site}, {"sinceVersion", since}});
}

// Answers with the database's version after the batch. An empty array therefore also serves to
// read the current version, though it still removes messages whose ids are tombstoned.
Json apply_changes(TestHost& host, const Json& changes) { return host.ok("db_apply_changes", {{"changes", changes}}); }

std::string site_of(TestHost& host) { return host.ok("db_get_site_id").get<std::string>(); }

TEST(ReplicationStartup, ConvertsMessagesOnceAndKeepsTheLogAcrossRestarts) {
  TempDir dir;
  auto data = dir.path() / "data";
  Json log_after_first;
  {
    StdioHost first(data);
    first.request("db_add_message", {{"message", message_payload("01A", "alice", "bob")}});
    Json answer = first.request("db_get_changes_since", {{"peerSiteId", ""}, {"sinceVersion", 0}});
    ASSERT_TRUE(answer.contains("ok")) << answer.dump();
    // Kept whole, so the later comparison covers versions, sequence numbers and site ids as well
    // as values.
    log_after_first = answer["ok"];
    ASSERT_EQ(first.finish(), 0);
    EXPECT_NE(first.stderr_text().find("[db] cr-sqlite extension loaded, CRR enabled\n"), std::string::npos)
        << first.stderr_text();
  }
  // Opens the directory the first host has just left, with its tables already converted. A second
  // conversion that logged the rows anew would show up as a longer or renumbered feed.
  StdioHost second(data);
  EXPECT_EQ(second.request("db_get_changes_since", {{"peerSiteId", ""}, {"sinceVersion", 0}})["ok"], log_after_first)
      << "reopening must not record anything again";
  ASSERT_EQ(second.finish(), 0);
  EXPECT_EQ(second.stderr_text().find("crsql_finalize error"), std::string::npos) << second.stderr_text();

  // No extension is passed here: `_crr_meta` is an ordinary table and can be read without one.
  auto db = Database::open(data / "quorvale.db", std::nullopt);
  ASSERT_TRUE(db.ok()) << db.error().message;
  auto meta = db->prepare("SELECT table_name, enabled FROM _crr_meta ORDER BY table_name");
  ASSERT_TRUE(meta.ok());
  // Joins the name and the flag as text, so a converted table reads "messages=1". The query's
  // ORDER BY gives the list a fixed order.
  std::vector<std::string> converted;
  while (*meta->step()) converted.push_back(meta->column_text(0) + "=" + meta->column_text(1));
  EXPECT_EQ(converted, (std::vector<std::string>{"deleted_messages=1", "message_reactions=1", "messages=1"}));
}

// A store replicated by an older version, before the delivery column existed.
void write_replicated_v16_store(const std::filesystem::path& file) {
  auto db = open_connection(file.string());
  ASSERT_TRUE(db.ok());
  // SQLite refuses sqlite3_load_extension until the connection allows it. This option opens only
  // the C call and leaves the SQL function load_extension() disabled.
  sqlite3_db_config(*db, SQLITE_DBCONFIG_ENABLE_LOAD_EXTENSION, 1, nullptr);
  ASSERT_EQ(sqlite3_load_extension(*db, find_extension_library()->c_str(), nullptr, nullptr), SQLITE_OK);
  // Only `messages` goes through crsql_as_crr, so the reaction and the tombstone are stored
  // without any logged change. That table also lacks `delivered` and `expires_at`, the columns an
  // upgrade has to add. crsql_finalize() comes after all other cr-sqlite use because the extension
  // must release its statements before the connection closes. The user_version is what marks the
  // store as version 16.
  const char* schema =
      "CREATE TABLE messages (id TEXT NOT NULL PRIMARY KEY, sender_peer_id TEXT NOT NULL DEFAULT '',"
      " sender_name TEXT NOT NULL DEFAULT '', recipient_peer_id TEXT NOT NULL DEFAULT '',"
      " body TEXT NOT NULL DEFAULT '', timestamp INTEGER NOT NULL DEFAULT 0, encrypted INTEGER NOT NULL DEFAULT 0,"
      " message_type TEXT NOT NULL DEFAULT 'text', reply_to TEXT NOT NULL DEFAULT '',"
      " edited INTEGER NOT NULL DEFAULT 0, edited_at INTEGER NOT NULL DEFAULT 0);"
      "CREATE TABLE known_keys (peer_id TEXT PRIMARY KEY, x25519_public TEXT NOT NULL, first_seen INTEGER NOT NULL,"
      " last_seen INTEGER NOT NULL);"
      "CREATE TABLE deleted_messages (id TEXT NOT NULL PRIMARY KEY, deleted_at INTEGER NOT NULL DEFAULT 0);"
      "CREATE TABLE message_reactions (message_id TEXT NOT NULL DEFAULT '', peer_id TEXT NOT NULL DEFAULT '',"
      " emoji TEXT NOT NULL DEFAULT '', PRIMARY KEY (message_id, peer_id, emoji));"
      "INSERT INTO message_reactions VALUES ('01A', 'bob', '+1');"
      "INSERT INTO deleted_messages VALUES ('01Z', 7);"
      "CREATE TABLE groups (id TEXT NOT NULL PRIMARY KEY, name TEXT NOT NULL DEFAULT '',"
      " created_at INTEGER NOT NULL DEFAULT 0);"
      "CREATE TABLE contacts (peer_id TEXT NOT NULL PRIMARY KEY, display_name TEXT NOT NULL DEFAULT '',"
      " added_at INTEGER NOT NULL DEFAULT 0, status TEXT NOT NULL DEFAULT 'accepted',"
      " direction TEXT NOT NULL DEFAULT 'outgoing');"
      "CREATE TABLE cr_sync_state (peer_id TEXT NOT NULL PRIMARY KEY, site_id TEXT NOT NULL DEFAULT '',"
      " last_seen_version INTEGER NOT NULL DEFAULT 0);"
      "INSERT INTO messages (id, body) VALUES ('01A', 'old');"
      "SELECT crsql_as_crr('messages');"
      "CREATE TABLE _crr_meta (table_name TEXT PRIMARY KEY, enabled INTEGER NOT NULL DEFAULT 0);"
      "INSERT INTO _crr_meta VALUES ('messages', 1);"
      "SELECT crsql_finalize();"
      "PRAGMA user_version = 16;";
  char* error = nullptr;
  // sqlite3_exec stops at the first failing statement and allocates the error text itself, so the
  // text must go back through sqlite3_free, which accepts null.
  EXPECT_EQ(sqlite3_exec(*db, schema, nullptr, nullptr, &error), SQLITE_OK) << (error ? error : "");
  sqlite3_free(error);
  sqlite3_close_v2(*db);
}

TEST(ReplicationStartup, UpgradingAReplicatedStoreLogsTheNewColumns) {
  TempDir dir;
  auto file = dir.path() / "quorvale.db";
  write_replicated_v16_store(file);
  auto db = Database::open(file, find_extension_library());
  ASSERT_TRUE(db.ok()) << db.error().message;
  // The store holds a single message, so each new column must be logged exactly once, with the
  // value the old row received: 1 for `delivered` and 0 for `expires_at`. Columns added behind the
  // log's back would be missing here, and other devices would never hear of them.
  auto values =
      db->prepare("SELECT [cid], [val] FROM crsql_changes WHERE [cid] IN ('delivered', 'expires_at') ORDER BY 1");
  ASSERT_TRUE(values.ok()) << values.error().message;
  std::vector<std::pair<std::string, std::string>> logged;
  while (*values->step()) logged.emplace_back(values->column_text(0), values->column_text(1));
  EXPECT_EQ(logged, (std::vector<std::pair<std::string, std::string>>{{"delivered", "1"}, {"expires_at", "0"}}));
}

// Reactions and tombstones stored before they were replicated reach the
// other devices with the first exchange after the upgrade.
TEST(ReplicationStartup, UpgradingAReplicatedStoreSharesEarlierReactionsAndTombstones) {
  TempDir dir;
  auto data = dir.path() / "data";
  // SQLite creates a missing database file but not a missing directory, and the store is written
  // before any host has run here.
  std::filesystem::create_directories(data);
  write_replicated_v16_store(data / "quorvale.db");
  StdioHost upgraded(data);
  TestHost other;
  // Version 0 asks for the entire history, as a device does that has never exchanged with this
  // one.
  Json changes = upgraded.request("db_get_changes_since", {{"peerSiteId", site_of(other)}, {"sinceVersion", 0}});
  ASSERT_TRUE(changes.contains("ok")) << changes.dump();
  apply_changes(other, changes["ok"]);
  ASSERT_EQ(upgraded.finish(), 0);
  EXPECT_EQ(other.ok("db_get_all_reactions"), Json::parse(R"([{"messageId":"01A","peerId":"bob","emoji":"+1"}])"));
  // The tombstone 01Z has no message row of its own, which is why the message list below holds 01A
  // alone.
  EXPECT_EQ(other.ok("db_get_deleted_message_ids"), Json::parse(R"(["01Z"])"));
  EXPECT_EQ(ids_of(other.ok("db_get_all_messages")), std::vector<std::string>{"01A"});
}

TEST(SiteId, IsUpperHexOfSixteenBytesAndDiffersPerDatabase) {
  TestHost a, b;
  std::string site = site_of(a);
  // Two hex digits for each byte: 16 bytes give 32 characters. The search below finds nothing only
  // if every character is in the set, so a lower-case digit would fail too.
  EXPECT_EQ(site.size(), 32u);
  EXPECT_EQ(site.find_first_not_of("0123456789ABCDEF"), std::string::npos) << site;
  EXPECT_EQ(site_of(a), site);
  EXPECT_NE(site_of(b), site);
}

TEST(ChangesSince, FiltersByVersionAndAskingSite) {
  TestHost host;
  add_message(host, message_payload("01A", "alice", "bob"));
  Json all = changes_since(host, "", 0);
  ASSERT_FALSE(all.empty());
  // No id is tombstoned here, so the empty batch writes nothing and its answer is the version that
  // the message was stored under.
  std::int64_t current = apply_changes(host, Json::array()).get<std::int64_t>();
  EXPECT_EQ(all.back().at("dbVersion"), current);
  for (const auto& change : all) {
    // Values travel as text whatever the column's type, so even the integer timestamp arrives as a
    // string.
    EXPECT_TRUE(change.at("val").is_string() || change.at("val").is_null()) << change.dump();
    // The key is written as an SQL literal, quotes included: the id 01A becomes '01A'.
    EXPECT_EQ(change.at("pk"), "'01A'");
  }
  EXPECT_EQ(all.front().at("cid"), "-1") << "the row's existence comes first";

  struct Case {
    const char* what;
    std::string peer_site;
    std::int64_t since;
    size_t expected;
  };
  // The one message was stored under one version, so `current - 1` returns all of its changes and
  // `current` returns none. For "zz", SQLite's unhex gives NULL, and comparing a site id with NULL
  // is never true, so a filter like the one in sync_page.cpp keeps no row.
  const Case cases[] = {
      {"empty site excludes nothing", "", 0, all.size()},
      {"the asking site gets none of its own", site_of(host), 0, 0},
      {"invalid hex matches nothing", "zz", 0, 0},
      {"from the current version", "", current, 0},
      {"from just before it", "", current - 1, all.size()},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(changes_since(host, c.peer_site, c.since).size(), c.expected) << c.what;
  }
  // The asking site is matched by its bytes, not its spelling, so the lower-case form must exclude
  // the same changes. The cast to unsigned char is needed because std::tolower is undefined for
  // negative values.
  std::string lower = site_of(host);
  for (auto& ch : lower) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  EXPECT_TRUE(changes_since(host, lower, 0).empty());
}

TEST(ApplyChanges, ReplicatesRowsAndNeverSendsThemBack) {
  TestHost a, b, c;
  // Non-default values matter here: a column lost on the way would otherwise fall back to its
  // default on B and still compare equal.
  add_message(a, message_payload("01A", "alice", "bob", {{"expiresAt", 42}, {"encrypted", true}}));
  a.ok("db_mark_delivered", {{"id", "01A"}, {"status", 2}});
  a.ok("db_edit_message", {{"id", "01A"}, {"newBody", "edited"}, {"encrypted", false}, {"editedAt", 7}});

  std::int64_t version_b = apply_changes(b, changes_since(a, site_of(b), 0)).get<std::int64_t>();
  // Applied changes are recorded under a version of B's own, which is what lets B pass them on to
  // C.
  EXPECT_GT(version_b, 0);
  EXPECT_EQ(b.ok("db_get_all_messages"), a.ok("db_get_all_messages"));

  // B relays A's rows to C, but not back to A.
  EXPECT_TRUE(changes_since(b, site_of(a), 0).empty());
  Json relayed = changes_since(b, site_of(c), 0);
  ASSERT_FALSE(relayed.empty());
  // A relayed change keeps the site it was made on. That is how B can tell that A already has it.
  for (const auto& change : relayed) EXPECT_EQ(change.at("siteId"), site_of(a));
  apply_changes(c, relayed);
  EXPECT_EQ(c.ok("db_get_all_messages"), a.ok("db_get_all_messages"));

  // Applying again changes nothing, not even the version.
  EXPECT_EQ(apply_changes(b, changes_since(a, site_of(b), 0)).get<std::int64_t>(), version_b);
}

TEST(ApplyChanges, StopsAtTheFirstBadChangeKeepingThoseBefore) {
  TestHost a, b;
  add_message(a, message_payload("01A", "alice", "bob"));
  add_message(a, message_payload("01B", "alice", "bob"));
  Json changes = changes_since(a, "", 0);
  // Collects the changes of 01A by column name, so that the batch can be put together by hand in a
  // chosen order.
  std::map<std::string, Json> first_row;
  for (const auto& change : changes) {
    if (change.at("pk") == "'01A'") first_row[change.at("cid").get<std::string>()] = change;
  }
  // The batch becomes two good changes of 01A, one naming an unknown column, and one good change
  // of 01B. The "-1" entry, the row's existence, goes first. The last change of the feed belongs
  // to 01B because 01B was stored later.
  Json batch = Json::array({first_row["-1"], first_row["body"]});
  Json bad = first_row["sender_name"];
  bad["cid"] = "no_such_column";
  batch.push_back(bad);
  batch.push_back(changes.back());

  std::string error = b.error("db_apply_changes", {{"changes", batch}});
  // rfind with position 0 can match only at the start, so this checks for a prefix.
  EXPECT_EQ(error.rfind("failed to apply change: ", 0), 0u) << error;
  Json rows = b.ok("db_get_all_messages");
  // 01B is missing because the batch stopped before reaching it, while 01A and its body stay
  // although the command failed.
  ASSERT_EQ(ids_of(rows), std::vector<std::string>{"01A"});
  EXPECT_EQ(rows[0].at("body"), "body of 01A");
}

TEST(ApplyChanges, RefusesMalformedChanges) {
  TestHost a, b;
  add_message(a, message_payload("01A", "alice", "bob"));
  // Despite its name this holds the change of `timestamp`, an integer NOT NULL column, which the
  // text and null cases below depend on.
  Json body;
  for (const auto& change : changes_since(a, "", 0)) {
    if (change.at("cid") == "timestamp") body = change;
  }
  ASSERT_FALSE(body.is_null());
  struct Case {
    const char* what;
    const char* key;
    Json value;
  };
  // Each case spoils one key of an otherwise valid change, so the refusal can only be due to that
  // key. The last value, 2^62, still fits a 64-bit integer; it passes decoding and is refused
  // while being applied.
  const Case cases[] = {
      {"unreplicated table", "table", "contacts"},
      {"key that is not a literal", "pk", "01A"},
      {"key literal with a stray quote", "pk", "'01'A'"},
      {"key of the wrong type", "pk", "5"},
      {"integer column given text", "val", "soon"},
      {"null for a NOT NULL column", "val", nullptr},
      {"site id of the wrong size", "siteId", "ABCD"},
      {"site id that is not hex", "siteId", "not hex"},
      {"zero version", "colVersion", 0},
      {"negative causal length", "cl", -1},
      {"version that local edits would overflow", "colVersion", std::int64_t{1} << 62},
  };
  for (const auto& c : cases) {
    Json change = body;
    change[c.key] = c.value;
    std::string error = b.error("db_apply_changes", {{"changes", Json::array({change})}});
    EXPECT_EQ(error.rfind("failed to apply change: ", 0), 0u) << c.what << ": " << error;
  }
  // A refused change must leave neither a row nor a log entry, since a logged entry would be sent
  // on to other devices.
  EXPECT_TRUE(b.ok("db_get_all_messages").empty());
  EXPECT_TRUE(changes_since(b, "", 0).empty());

  // An absent field is refused earlier, while the arguments are decoded, and so fails with a
  // different sentence. `val` is the exception: its absence is read as null and gets as far as the
  // NOT NULL check.
  Json missing = body;
  missing.erase("seq");
  std::string error = b.error("db_apply_changes", {{"changes", Json::array({missing})}});
  EXPECT_NE(error.find("invalid args `changes` for command `db_apply_changes`"), std::string::npos) << error;
  Json no_val = body;
  no_val.erase("val");
  EXPECT_NE(b.error("db_apply_changes", {{"changes", Json::array({no_val})}}).find("NOT NULL"), std::string::npos)
      << "an absent val is null";
}

TEST(ApplyChanges, TombstonedIdsStayDeletedAndTheDeletionSpreads) {
  TestHost a, b;
  add_message(a, message_payload("01A", "alice", "bob"));
  add_message(a, message_payload("01B", "alice", "bob"));
  // B has never seen 01A, yet deleting it leaves a tombstone, and that must win over the row
  // arriving from A afterwards.
  b.ok("db_delete_single_message", {{"id", "01A"}});

  apply_changes(b, changes_since(a, site_of(b), 0));
  EXPECT_EQ(ids_of(b.ok("db_get_all_messages")), std::vector<std::string>{"01B"});
  apply_changes(a, changes_since(b, site_of(a), 0));
  EXPECT_EQ(ids_of(a.ok("db_get_all_messages")), std::vector<std::string>{"01B"});

  // An empty batch still cleans up.
  exec_sql(b, "INSERT INTO deleted_messages (id) VALUES ('01B')");
  // The SQL above adds only the tombstone, so the message is still stored until this call removes
  // it. The second empty batch finds nothing left to remove and must return the same version.
  std::int64_t before = apply_changes(b, Json::array()).get<std::int64_t>();
  EXPECT_TRUE(b.ok("db_get_all_messages").empty());
  EXPECT_EQ(apply_changes(b, Json::array()).get<std::int64_t>(), before);
}

TEST(SyncState, LastSaveForAPeerWins) {
  // Sync state is plain bookkeeping about peers and has to work without the extension.
  TestHost host(TestHost::Extension::None);
  host.ok("db_save_cr_sync_state", {{"peerId", "p1"}, {"siteId", "AA"}, {"lastSeenVersion", 3}});
  host.ok("db_save_cr_sync_state", {{"peerId", "p2"}, {"siteId", "BB"}, {"lastSeenVersion", 1}});
  host.ok("db_save_cr_sync_state", {{"peerId", "p1"}, {"siteId", "CC"}, {"lastSeenVersion", 9}});
  Json states = host.ok("db_get_cr_sync_states");
  // Three saves for two peers leave two rows: the second save for p1 replaces its site as well as
  // its version.
  ASSERT_EQ(states.size(), 2u);
  for (const auto& state : states) {
    if (state.at("peerId") == "p1") {
      EXPECT_EQ(state, (Json{{"peerId", "p1"}, {"siteId", "CC"}, {"lastSeenVersion", 9}}));
    }
  }
}

TEST(WithoutExtension, ChangeCommandsFailWithTheirSentences) {
  TestHost host(TestHost::Extension::None);
  struct Case {
    const char* command;
    Json args;
    const char* prefix;
  };
  // Applying fails even with an empty batch, so a caller cannot mistake a host without replication
  // for one that is up to date.
  const Case cases[] = {
      {"db_get_site_id", Json::object(), "failed to prepare site_id query: "},
      {"db_get_changes_since", {{"peerSiteId", ""}, {"sinceVersion", 0}}, "failed to prepare changes query: "},
      {"db_apply_changes", {{"changes", Json::array()}}, "failed to prepare apply changes: "},
  };
  for (const auto& c : cases) {
    std::string error = host.error(c.command, c.args);
    EXPECT_EQ(error.rfind(c.prefix, 0), 0u) << c.command << ": " << error;
  }
  // Ordinary message storage must keep working when the extension is absent.
  add_message(host, message_payload("01A", "alice", "bob"));
  EXPECT_EQ(host.ok("db_get_all_messages").size(), 1u);
}

}  // namespace
}  // namespace quorvale::testing
