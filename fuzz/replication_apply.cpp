// Changes from a peer applied to a scratch copy of a real store, through the
// command the front end calls. Whatever the changes, the store afterwards
// passes SQLite's integrity check, the change logs agree with the rows they
// describe, the change feed can still be read, and nothing outside the
// replicated tables moved.
#include <dlfcn.h>
#include <sqlite3.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "bridge/call.hpp"
#include "bridge/request_parser.hpp"
#include "core/panic.hpp"
#include "fuzz_check.hpp"
#include "host/command_groups.hpp"
#include "host/startup.hpp"

namespace quorvale {
namespace {

namespace fs = std::filesystem;
using fuzz::check;

// Tables no peer may write: a change naming one must be refused.
const char* const kLocalTables[] = {"app_settings", "contacts",      "cr_sync_state", "crash_reports",
                                    "group_keys",   "group_members", "groups",        "known_keys"};

struct Scratch {
  fs::path root;
  fs::path pristine;
  fs::path work;
  CommandTable table = build_command_table();
  std::optional<fs::path> extension = find_extension_library();
  std::string local_content;
};

void abort_on_panic(const std::string& message, const std::string& location) {
  check(false, "a command panicked at " + location + ": " + message);
}

// A host on `dir`, set up as at start-up, closed (and its store flushed) on return.
template <class Use>
void with_host(Scratch& scratch, const fs::path& dir, Use use) {
  setenv("QUORVALE_DATA_DIR", dir.c_str(), 1);
  HostState host;
  auto started = run_setup_hook(host, scratch.extension);
  check(started.ok(), "the scratch store opens");
  set_panic_recorder(&abort_on_panic);
  use(host);
  run_exit_hook(host);
}

Json call(Scratch& scratch, HostState& host, const std::string& command, const Json& args) {
  auto answer = as_tree(serve_call(scratch.table, host, command, args));
  return answer ? *answer : Json(answer.error().message);
}

class ReadConnection {
 public:
  explicit ReadConnection(const fs::path& file) {
    check(sqlite3_open_v2(file.c_str(), &db_, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK, "the store reopens");
  }
  ~ReadConnection() { sqlite3_close(db_); }

  // Every row of the query, its columns' text joined.
  std::vector<std::string> rows(const std::string& sql) {
    sqlite3_stmt* stmt = nullptr;
    check(sqlite3_prepare_v2(db_, sql.c_str(), -1, &stmt, nullptr) == SQLITE_OK, "a check query prepares");
    std::vector<std::string> out;
    int rc;
    while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
      std::string row;
      for (int i = 0; i < sqlite3_column_count(stmt); ++i) {
        const auto* text = sqlite3_column_text(stmt, i);
        row += text ? reinterpret_cast<const char*>(text) : "<null>";
        row += '|';
      }
      out.push_back(std::move(row));
    }
    sqlite3_finalize(stmt);
    check(rc == SQLITE_DONE, "a check query runs to its end");
    return out;
  }

 private:
  sqlite3* db_ = nullptr;
};

std::string quoted(const std::string& name) { return "\"" + name + "\""; }

std::string local_content(ReadConnection& db) {
  std::string out;
  for (const char* table : kLocalTables) {
    for (const auto& row : db.rows(std::string("SELECT * FROM ") + table + " ORDER BY rowid")) out += row + "\n";
  }
  for (const auto& row : db.rows("SELECT type, name, sql FROM sqlite_schema ORDER BY name")) out += row + "\n";
  return out;
}

void check_store(Scratch& scratch) {
  ReadConnection db(scratch.work / "quorvale.db");
  check(db.rows("PRAGMA integrity_check") == std::vector<std::string>{"ok|"}, "the store passes integrity_check");
  check(db.rows("PRAGMA foreign_key_check").empty(), "no foreign key dangles");
  check(local_content(db) == scratch.local_content, "tables outside replication are untouched");

  for (const auto& listed : db.rows("SELECT DISTINCT tbl FROM crsql_columns")) {
    const std::string table = listed.substr(0, listed.size() - 1);
    const std::string log = quoted("crsql_clock__" + table);
    const auto key = db.rows("SELECT name FROM pragma_table_info(" + quoted(table) + ") WHERE pk = 1");
    check(key.size() == 1, "a replicated table has one key column");
    const std::string pk = quoted(key[0].substr(0, key[0].size() - 1));
    const std::string live = "c.col = '-1' AND c.col_version % 2 = 1";
    check(db.rows("SELECT 1 FROM " + quoted(table) + " t WHERE NOT EXISTS (SELECT 1 FROM " + log +
                  " c WHERE c.pk = t." + pk + " AND " + live + ")")
              .empty(),
          "every row has a live entry in its change log");
    check(db.rows("SELECT 1 FROM " + log + " c WHERE " + live + " AND NOT EXISTS (SELECT 1 FROM " + quoted(table) +
                  " t WHERE t." + pk + " = c.pk)")
              .empty(),
          "every live entry of a change log has its row");
    check(db.rows("SELECT 1 FROM " + log + " c WHERE c.col != '-1' AND NOT EXISTS (SELECT 1 FROM " + log +
                  " r WHERE r.pk = c.pk AND r.col = '-1' AND r.col_version % 2 = 1)")
              .empty(),
          "column entries exist only for rows that exist");
    check(db.rows("SELECT 1 FROM " + log + " c WHERE c.col != '-1' AND c.col NOT IN (SELECT col FROM crsql_columns " +
                  "WHERE tbl = '" + table + "')")
              .empty(),
          "column entries name columns of their table");
  }
}

Json message(const std::string& id, const std::string& from, const std::string& to, const std::string& body) {
  return {{"id", id},     {"senderPeerId", from},      {"senderName", "name of " + from}, {"recipientPeerId", to},
          {"body", body}, {"timestamp", 1700000000000}};
}

// A store with a little of everything: messages, a reaction, a deletion,
// and local records no peer may touch.
void fill_pristine(Scratch& scratch, HostState& host) {
  const std::string alice(64, 'a'), bob(64, 'b');
  const Json setup[][2] = {
      {"db_add_message", {{"message", message("01A", alice, bob, "hello")}}},
      {"db_add_message", {{"message", message("01B", bob, alice, "hi there")}}},
      {"db_add_message", {{"message", message("01C", alice, bob, "to be deleted")}}},
      {"db_delete_single_message", {{"id", "01C"}}},
      {"db_add_reaction", {{"messageId", "01A"}, {"emoji", "+1"}, {"peerId", bob}}},
      {"db_set_app_setting", {{"key", "theme"}, {"value", "dark"}}},
      {"db_save_known_key", {{"peerId", bob}, {"x25519Public", std::string(64, 'c')}}},
      {"db_save_cr_sync_state", {{"peerId", bob}, {"siteId", std::string(32, 'D')}, {"lastSeenVersion", 3}}},
  };
  for (const auto& step : setup) {
    auto answer = serve_call(scratch.table, host, step[0].get<std::string>(), step[1]);
    check(answer.ok(), "the pristine store fills");
  }
}

Scratch& scratch() {
  static Scratch* made = [] {
    auto* s = new Scratch;
    char pattern[] = "/tmp/quorvale-fuzz-XXXXXX";
    check(mkdtemp(pattern) != nullptr, "a scratch folder is made");
    s->root = pattern;
    s->pristine = s->root / "pristine";
    s->work = s->root / "work";
    check(s->extension.has_value(), "the replication extension is built");
    // Each store closes its connection and with it the extension; the fuzzer
    // keeps counting coverage in the extension's memory, so it stays mapped.
    check(dlopen(s->extension->c_str(), RTLD_NOW | RTLD_NODELETE) != nullptr, "the extension loads");
    with_host(*s, s->pristine, [&](HostState& host) { fill_pristine(*s, host); });
    fs::copy(s->pristine, s->work, fs::copy_options::recursive);
    ReadConnection db(s->work / "quorvale.db");
    s->local_content = local_content(db);
    std::atexit([] { fs::remove_all(scratch().root); });
    return s;
  }();
  return *made;
}

}  // namespace
}  // namespace quorvale

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace quorvale;
  // The changes arrive as the bridge hands them over, parsed and bounded as it parses them.
  const std::string text =
      R"({"cmd":"db_apply_changes","args":{"changes":)" + std::string(reinterpret_cast<const char*>(data), size) + "}}";
  auto request = parse_request(text);
  if (!request || request->is_discarded()) return -1;  // refused before any command runs
  const Json& args = (*request)["args"];

  Scratch& s = scratch();
  fs::remove_all(s.work);
  fs::copy(s.pristine, s.work, fs::copy_options::recursive);
  with_host(s, s.work, [&](HostState& host) {
    call(s, host, "db_apply_changes", args);
    Json feed = call(s, host, "db_get_changes_since", {{"peerSiteId", ""}, {"sinceVersion", 0}});
    check(feed.is_array(), "the change feed can still be read");
  });
  check_store(s);
  return 0;
}
