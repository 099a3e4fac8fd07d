/*
 * Drives the reaction, app setting and crash report commands by name through a TestHost and checks
 * the JSON or error text that comes back. Each test builds its own host, so what it reads back is
 * what it wrote itself.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "db/message_test_support.hpp"

namespace quorvale::testing {
namespace {

Json reaction(const std::string& message_id, const std::string& emoji, const std::string& peer_id) {
  return {{"messageId", message_id}, {"emoji", emoji}, {"peerId", peer_id}};
}

TEST(ReactionCommands, OneRowPerMessagePeerAndEmoji) {
  TestHost host;
  host.ok("db_add_reaction", reaction("m1", "👍", kAlice));
  // The repeat must add no row: four adds store three distinct reactions, and removing kBob's
  // leaves the two checked below.
  host.ok("db_add_reaction", reaction("m1", "👍", kAlice));
  host.ok("db_add_reaction", reaction("m1", "🎉", kAlice));
  host.ok("db_add_reaction", reaction("m1", "👍", kBob));
  host.ok("db_remove_reaction", reaction("m1", "👍", kBob));
  // Removing a reaction that was never added still has to succeed.
  host.ok("db_remove_reaction", reaction("m1", "😢", kBob));

  Json reactions = host.ok("db_get_all_reactions");
  ASSERT_EQ(reactions.size(), 2u);
  EXPECT_EQ(reactions[0], (Json{{"messageId", "m1"}, {"peerId", kAlice}, {"emoji", "👍"}}));
  EXPECT_EQ(reactions[1]["emoji"], "🎉");
}

TEST(SettingCommands, ValuesByKey) {
  TestHost host;
  EXPECT_EQ(host.ok("db_get_app_setting", {{"key", "contacts_migration_v1_completed"}}), Json(nullptr));
  host.ok("db_set_app_setting", {{"key", "contacts_migration_v1_completed"}, {"value", "true"}});
  host.ok("db_set_app_setting", {{"key", "other"}, {"value", ""}});
  // The second write to a key must replace its row, while the other key keeps its value.
  host.ok("db_set_app_setting", {{"key", "other"}, {"value", "second"}});
  EXPECT_EQ(host.ok("db_get_app_setting", {{"key", "contacts_migration_v1_completed"}}), "true");
  EXPECT_EQ(host.ok("db_get_app_setting", {{"key", "other"}}), "second");
}

TEST(SettingCommands, CrashReportingIsOnOnlyForExactlyTrue) {
  struct Case {
    const char* stored;
    bool enabled;
  };
  // Upper case, a leading space and "1" all have to read as off, since only the exact text counts.
  const Case cases[] = {{"true", true}, {"TRUE", false}, {"1", false}, {" true", false}, {"false", false}, {"", false}};
  TestHost host;
  // With no row stored yet, the switch also has to read as off.
  EXPECT_EQ(host.ok("db_get_crash_reporting_enabled"), false);
  for (const auto& c : cases) {
    host.ok("db_set_app_setting", {{"key", "crash_reporting_enabled"}, {"value", c.stored}});
    EXPECT_EQ(host.ok("db_get_crash_reporting_enabled"), c.enabled) << '"' << c.stored << '"';
  }
  for (bool enabled : {true, false}) {
    host.ok("db_set_crash_reporting_enabled", {{"enabled", enabled}});
    EXPECT_EQ(host.ok("db_get_crash_reporting_enabled"), enabled);
    // Reading through the general getter pins the stored text, not just the boolean made from it.
    EXPECT_EQ(host.ok("db_get_app_setting", {{"key", "crash_reporting_enabled"}}), enabled ? "true" : "false");
  }
}

TEST(SettingCommands, CrashReportingReadsFalseWhenTheTableIsUnreadable) {
  TestHost host;
  host.ok("db_set_crash_reporting_enabled", {{"enabled", true}});
  // The row still holds "true", but the renamed table makes the query fail. The switch must then
  // read as off, while the general getter has to pass the failure on behind its own prefix.
  exec_sql(host, "ALTER TABLE app_settings RENAME TO app_settings_gone");
  EXPECT_EQ(host.ok("db_get_crash_reporting_enabled"), false);
  std::string error = host.error("db_get_app_setting", {{"key", "x"}});
  EXPECT_EQ(error.rfind("get app setting failed: ", 0), 0u) << error;
}

Json crash_report(const std::string& id, std::int64_t timestamp, const std::string& error = "boom") {
  return {{"id", id},      {"timestamp", timestamp}, {"error", error}, {"stack", "at f()"}, {"appVersion", "0.4.7"},
          {"os", "linux"}, {"source", "window"}};
}

TEST(CrashReportCommands, NewestFirstAndFirstWriterWins) {
  TestHost host;
  host.ok("db_add_crash_report", {{"report", crash_report("r1", 100)}});
  host.ok("db_add_crash_report", {{"report", crash_report("r3", 300)}});
  host.ok("db_add_crash_report", {{"report", crash_report("r2", 200)}});
  // A second report with the id r1 is accepted but must not alter the first: the check below
  // expects timestamp 100 and "boom", not 999 and "again".
  host.ok("db_add_crash_report", {{"report", crash_report("r1", 999, "again")}});

  Json reports = host.ok("db_get_crash_reports");
  // The reports went in as r1, r3, r2, so this order matches neither insertion nor its reverse.
  EXPECT_EQ(ids_of(reports), (std::vector<std::string>{"r3", "r2", "r1"}));
  EXPECT_EQ(reports[2], crash_report("r1", 100));

  host.ok("db_clear_crash_reports");
  EXPECT_EQ(host.ok("db_get_crash_reports"), Json::array());
}

TEST(CrashReportCommands, EveryPayloadKeyIsRequired) {
  TestHost host;
  for (const char* key : {"id", "timestamp", "error", "stack", "appVersion", "os", "source"}) {
    Json report = crash_report("r1", 1);
    // Each round takes one key out of a complete report, so the error has to name exactly that
    // key.
    report.erase(key);
    EXPECT_EQ(host.error("db_add_crash_report", {{"report", report}}),
              std::string("invalid args `report` for command `db_add_crash_report`: missing field `") + key + "`");
  }
  // None of the seven rejected reports may leave a row behind.
  EXPECT_EQ(host.ok("db_get_crash_reports"), Json::array());
}

}  // namespace
}  // namespace quorvale::testing
