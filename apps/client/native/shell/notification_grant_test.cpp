/*
 * Runs grant_notifications against a temporary profile in three starting states and compares the
 * Preferences file it leaves with the expected one.
 */
#include "shell/notification_grant.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "testing/temp_dir.hpp"

namespace quorvale::shell {
namespace {

using testing::read_file;
using testing::TempDir;
using testing::write_file;

struct GrantCase {
  const char* what;
  const char* existing;  // nullptr: no preferences file yet
  const char* expected;  // nullptr: the file must stay byte for byte
};

TEST(NotificationGrant, AddsOurOriginAndKeepsEverythingElse) {
  const GrantCase cases[] = {
      {"new profile", nullptr, R"({"http://127.0.0.1:4711,*":1})"},
      {"earlier launch on another port",
       R"({"browser":{"x":1},"profile":{"content_settings":{"exceptions":{"notifications":{"http://127.0.0.1:9,*":{"setting":2}}}}}})",
       R"({"http://127.0.0.1:4711,*":1,"http://127.0.0.1:9,*":2})"},
      {"unreadable file", "{not json", nullptr},
  };
  for (const auto& c : cases) {
    TempDir profile;
    const auto file = profile.path() / "Default" / "Preferences";
    if (c.existing) {
      std::filesystem::create_directories(file.parent_path());
      write_file(file, c.existing);
    }
    ASSERT_TRUE(grant_notifications(profile.path(), "http://127.0.0.1:4711")) << c.what;
    if (!c.expected) {
      // The call above must succeed here too: a file that does not parse counts as success, only
      // without a grant.
      EXPECT_EQ(read_file(file), c.existing) << c.what;
      continue;
    }
    auto written = nlohmann::json::parse(read_file(file));
    // Each grant is reduced to its setting, because last_modified comes from the clock and cannot
    // be compared with a fixed text.
    nlohmann::json settings = nlohmann::json::object();
    for (auto& [pattern, grant] : written["profile"]["content_settings"]["exceptions"]["notifications"].items())
      settings[pattern] = grant["setting"];
    EXPECT_EQ(settings, nlohmann::json::parse(c.expected)) << c.what;
    // Only the case with an earlier launch gets here with existing text, and its browser section
    // must have survived the rewrite.
    if (c.existing) EXPECT_EQ(written["browser"]["x"], 1) << c.what;
  }
}

}  // namespace
}  // namespace quorvale::shell
