/*
 * Drives a host process through StdioHost, one JSON request per line, and checks what a caller
 * outside the process can observe: raw answer lines, exit code, stderr log and file permissions.
 * Each test gives the host its own TempDir, so no database carries over between tests. Where the
 * log matters, finish() runs before stderr_text(), so lines written on exit are in the text that
 * is searched. Tests that need a second start open another StdioHost on the same directory after
 * the first has finished.
 */
#include <gtest/gtest.h>

#include <regex>

#include "host/startup.hpp"
#include "testing/stdio_host.hpp"
#include "testing/temp_dir.hpp"

namespace quorvale {
namespace {

using testing::StdioHost;
using testing::TempDir;

// Counts matches that do not overlap. A default-constructed sregex_iterator is the end marker, so
// the distance from the first match to it is the number of matches, and 0 when nothing matches.
size_t count_matches(const std::string& text, const std::regex& pattern) {
  return static_cast<size_t>(
      std::distance(std::sregex_iterator(text.begin(), text.end(), pattern), std::sregex_iterator()));
}

TEST(LineMode, FirstStartMigratesAndSecondStartFindsTheSchemaUpToDate) {
  TempDir dir;
  {
    // The inner block ends this host's lifetime before a second one opens the same database.
    StdioHost host(dir.path());
    auto answer = host.request("db_get_migration_version");
    EXPECT_EQ(answer, (nlohmann::json{{"id", 1}, {"ok", 24}}));
    EXPECT_EQ(host.finish(), 0);
    auto log = host.stderr_text();
    // The count of steps and the version reached are separate numbers: 22 migrations lead from v0
    // to v24. A new migration changes both expectations here, and the version is also expected in
    // other tests of this file.
    EXPECT_EQ(count_matches(log, std::regex(R"(\[db\] applying migration v\d+: \w+)")), 22u) << log;
    EXPECT_NE(log.find("[db] applying migration v1: create_messages_table\n"), std::string::npos);
    EXPECT_NE(log.find("[db] migrations complete: v0 -> v24 (22 applied)\n"), std::string::npos);
  }
  EXPECT_TRUE(std::filesystem::exists(dir.path() / "quorvale.db"));
  StdioHost again(dir.path());
  EXPECT_EQ(again.request("db_get_migration_version")["ok"], 24);
  EXPECT_EQ(again.finish(), 0);
  auto log = again.stderr_text();
  EXPECT_NE(log.find("[db] schema up to date at v24\n"), std::string::npos) << log;
  // The up-to-date line alone would not rule out that a step ran again, so no migration may be
  // logged at all.
  EXPECT_EQ(log.find("applying migration"), std::string::npos);
}

// All five lines go to one host in sequence. The valid request comes last, because its normal
// answer shows that the four refused ones left the loop running.
TEST(LineMode, EveryLineGetsExactlyOneAnswerAndBadLinesDoNotStopTheLoop) {
  TempDir dir;
  StdioHost host(dir.path());
  EXPECT_EQ(host.send_line("not json"), R"({"id":null,"error":"invalid request: expected one JSON object per line"})");
  // Valid JSON that is not an object gets the same sentence as text that does not parse.
  EXPECT_EQ(host.send_line("[1,2]"), R"({"id":null,"error":"invalid request: expected one JSON object per line"})");
  // The id is read before the command name is checked, so this refusal can still carry it, unlike
  // the two above.
  EXPECT_EQ(host.send_line(R"({"id":"a","args":{}})"), R"({"id":"a","error":"invalid request: missing command name"})");
  // An id may be any JSON value and comes back unchanged. Its array of small integers stays an
  // array because folding into bytes applies under "args" alone.
  EXPECT_EQ(host.send_line(R"({"id":{"n":[1]},"cmd":"nope"})"), R"({"id":{"n":[1]},"error":"Command nope not found"})");
  EXPECT_EQ(host.send_line(R"({"id":7,"cmd":"db_get_migration_version"})"), R"({"id":7,"ok":24})");
  EXPECT_EQ(host.finish(), 0);
}

TEST(LineMode, ADeeplyNestedRequestIsRefusedAndTheHostGoesOn) {
  TempDir dir;
  StdioHost host(dir.path());
  // About 200 KB of brackets as the id: copying it into the answer used to overflow the stack.
  std::string id = std::string(100'000, '[') + std::string(100'000, ']');
  // The request object is level 1, so the 64th bracket opens level 65 and parsing stops there. No
  // id has been read at that point, hence the null.
  EXPECT_EQ(host.send_line(R"({"id":)" + id + R"(,"cmd":"db_get_migration_version"})"),
            R"({"id":null,"error":"invalid request: nested deeper than 64 levels"})");
  EXPECT_EQ(host.send_line(R"({"id":7,"cmd":"db_get_migration_version"})"), R"({"id":7,"ok":24})");
  EXPECT_EQ(host.finish(), 0);
}

TEST(LineMode, TheDataDirectoryAndDatabaseFilesAreTheOwnersAlone) {
  namespace fs = std::filesystem;
  // Permissions are compared for equality, 0700 for the directory and 0600 for the files, so a
  // single extra group or other bit fails the test.
  const auto owner_only_dir = fs::perms::owner_all;
  const auto owner_only_file = fs::perms::owner_read | fs::perms::owner_write;
  auto mode = [](const fs::path& path) { return fs::status(path).permissions(); };
  TempDir dir;
  auto data = dir.path() / "data";
  // Has to be called between a first answer and finish(): the request shows that the host is up,
  // and two of the three files are there just while it runs.
  auto expect_private = [&](const char* when) {
    EXPECT_EQ(mode(data), owner_only_dir) << when;
    // Journal and WAL index exist while the host runs.
    for (const char* file : {"quorvale.db", "quorvale.db-wal", "quorvale.db-shm"}) {
      EXPECT_EQ(mode(data / file), owner_only_file) << when << ": " << file;
    }
  };
  {
    // The "data" directory does not exist yet, so this start covers creation, while the later one
    // covers a directory that is already there.
    StdioHost host(data);
    EXPECT_EQ(host.request("db_get_migration_version")["ok"], 24);
    expect_private("created");
    EXPECT_EQ(host.finish(), 0);
  }
  // As an older version left them: readable by every user of the machine.
  fs::permissions(data, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec | fs::perms::others_read |
                            fs::perms::others_exec);
  // Together with the call above this gives 0755 on the directory and 0644 on the database, since
  // permissions() replaces the old mode by default.
  fs::permissions(data / "quorvale.db", owner_only_file | fs::perms::group_read | fs::perms::others_read);
  StdioHost again(data);
  EXPECT_EQ(again.request("db_get_migration_version")["ok"], 24);
  expect_private("tightened");
  EXPECT_EQ(again.finish(), 0);
}

TEST(LineMode, ExitHookFinalisesOrReportsWhyNot) {
  TempDir dir;
  StdioHost host(dir.path());
  EXPECT_EQ(host.finish(), 0);
  auto log = host.stderr_text();
  // The outcome depends on the machine, so the test picks its expectations by the same kind of
  // lookup. Both outcomes must exit with 0: a failed finalise is logged and does not become an
  // exit code.
  if (find_extension_library()) {
    EXPECT_NE(log.find("[db] cr-sqlite extension loaded, CRR enabled\n"), std::string::npos) << log;
    EXPECT_EQ(log.find("crsql_finalize error"), std::string::npos) << log;
  } else {
    EXPECT_NE(log.find("[db] cr-sqlite extension not found, running without CRDT sync\n"), std::string::npos);
    EXPECT_NE(log.find("[db] crsql_finalize error on exit: crsql_finalize failed: "), std::string::npos) << log;
  }
}

// Row objects reach the caller with their fields in declared order, not
// sorted: what a reader of the raw lines sees.
TEST(LineMode, RowsKeepTheirDeclaredFieldOrder) {
  TempDir dir;
  StdioHost host(dir.path());
  // Parses into ordered_json because plain nlohmann::json sorts its keys and would hide the order
  // under test. An array answer is judged by its first row and an object answer by itself; an
  // empty array makes at(0) throw, so each listing needs a stored row.
  auto keys_of_first_row = [&](const std::string& command, const nlohmann::json& args) {
    nlohmann::json line = {{"id", 1}, {"cmd", command}, {"args", args}};
    auto answer = nlohmann::ordered_json::parse(host.send_line(line.dump()));
    const auto& ok = answer.at("ok");
    const auto& row = ok.is_array() ? ok.at(0) : ok;
    std::vector<std::string> keys;
    for (const auto& [key, value] : row.items()) keys.push_back(key);
    return keys;
  };
  auto store = [&](const std::string& command, const nlohmann::json& args) {
    EXPECT_TRUE(host.request(command, args).contains("ok")) << command;
  };
  store("db_save_cr_sync_state", {{"peerId", "p1"}, {"siteId", "AA"}, {"lastSeenVersion", 3}});
  // Compares the raw text, where sorted keys would have put lastSeenVersion before peerId.
  EXPECT_EQ(host.send_line(R"({"id":1,"cmd":"db_get_cr_sync_states"})"),
            R"({"id":1,"ok":[{"peerId":"p1","siteId":"AA","lastSeenVersion":3}]})");

  // From here on, each call supplies data for a listing in the table below.
  store("setup_identity", {{"username", "alice"}, {"password", "pw"}, {"displayName", "Alice"}});
  store("db_add_message", {{"message",
                            {{"id", "m1"},
                             {"senderPeerId", "a"},
                             {"senderName", "Alice"},
                             {"recipientPeerId", "b"},
                             {"body", "hello there"},
                             {"timestamp", 1}}}});
  store("db_add_contact", {{"peerId", "b"}, {"displayName", "Bob"}});
  store("db_save_known_key", {{"peerId", "b"}, {"x25519Public", std::string(64, 'f')}});
  // The members stay a JSON array: a braced list turns into an object just when each of its
  // elements is itself a pair starting with a string.
  store("db_create_group", {{"id", "g1"}, {"name", "G"}, {"members", {"a", "b"}}});
  store("db_save_group_key", {{"groupId", "g1"}, {"symmetricKey", "k"}});
  store("db_add_reaction", {{"messageId", "m1"}, {"emoji", "+1"}, {"peerId", "b"}});
  store("db_add_crash_report", {{"report",
                                 {{"id", "c1"},
                                  {"timestamp", 1},
                                  {"error", "e"},
                                  {"stack", "s"},
                                  {"appVersion", "v"},
                                  {"os", "linux"},
                                  {"source", "native-panic"}}}});
  // The search case below looks for "hello", which this indexed body contains.
  store("db_index_message",
        {{"message",
          {{"messageId", "m1"}, {"plaintextBody", "hello there"}, {"senderName", "Alice"}, {"timestamp", 1}}}});

  using Keys = std::vector<std::string>;
  struct Case {
    const char* command;
    nlohmann::json args;
    Keys keys;
  };
  // Each key list is in the expected output order. The last case lists the host's own data
  // directory, which is not empty because the database file lies in it.
  const Case cases[] = {
      {"db_get_all_messages",
       nlohmann::json::object(),
       {"id", "senderPeerId", "senderName", "recipientPeerId", "body", "timestamp", "encrypted", "messageType",
        "replyTo", "edited", "editedAt", "deliveryStatus", "expiresAt"}},
      {"db_get_contacts", nlohmann::json::object(), {"peerId", "displayName", "addedAt", "status", "direction"}},
      {"db_get_all_known_keys",
       nlohmann::json::object(),
       {"peerId", "x25519Public", "firstSeen", "lastSeen", "displayName"}},
      {"db_get_groups", nlohmann::json::object(), {"id", "name", "createdAt", "members", "creatorPeerId"}},
      {"db_get_all_group_keys", nlohmann::json::object(), {"groupId", "symmetricKey"}},
      {"db_get_all_reactions", nlohmann::json::object(), {"messageId", "peerId", "emoji"}},
      {"db_get_crash_reports",
       nlohmann::json::object(),
       {"id", "timestamp", "error", "stack", "appVersion", "os", "source"}},
      {"db_search_messages", {{"query", "hello"}}, {"messageId", "snippet", "senderName", "timestamp"}},
      {"get_identity_info", nlohmann::json::object(), {"public_key", "fingerprint", "display_name"}},
      {"list_directory", {{"path", dir.path().string()}}, {"name", "size", "is_dir", "path"}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(keys_of_first_row(c.command, c.args), c.keys) << c.command;
  }
  // Change rows are checked just where the extension library is found. The stores above have to
  // have produced at least one change, or reading the first row throws.
  if (find_extension_library()) {
    EXPECT_EQ(keys_of_first_row("db_get_changes_since", {{"peerSiteId", std::string(32, '0')}, {"sinceVersion", 0}}),
              (Keys{"table", "pk", "cid", "val", "colVersion", "dbVersion", "siteId", "cl", "seq"}));
  }
  EXPECT_EQ(host.finish(), 0);
}

}  // namespace
}  // namespace quorvale
