#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "testing/stdio_host.hpp"
#include "testing/temp_dir.hpp"

namespace quorvale::testing {
namespace {

namespace fs = std::filesystem;

// What a caller of the real process can make `db_backup` write: a new
// owner-only file, and never anything that is already there.
TEST(BackupProcess, WritesOnlyANewPrivateFile) {
  TempDir data;
  TempDir elsewhere;
  StdioHost host(data.path());

  auto empty = elsewhere.path() / "empty.conf";
  write_file(empty, "");
  auto link_target = elsewhere.path() / "link-target";
  auto link = elsewhere.path() / "link";
  fs::create_symlink(link_target, link);
  struct Case {
    const char* what;
    fs::path path;
  };
  for (const Case& c : {Case{"an existing empty file", empty}, Case{"a link to a missing file", link}}) {
    EXPECT_EQ(host.request("db_backup", {{"path", c.path}})["error"], "failed to open backup destination: File exists")
        << c.what;
  }
  EXPECT_EQ(read_file(empty), "");
  EXPECT_FALSE(fs::exists(link_target));

  auto fresh = elsewhere.path() / "backup.db";
  EXPECT_EQ(host.request("db_backup", {{"path", fresh}}), nlohmann::json({{"id", 3}, {"ok", nullptr}}));
  EXPECT_EQ(read_file(fresh).substr(0, 16), std::string("SQLite format 3\0", 16));
  EXPECT_EQ(fs::status(fresh).permissions(), fs::perms::owner_read | fs::perms::owner_write);
  // The finished backup is not overwritten by the next one either.
  EXPECT_EQ(host.request("db_backup", {{"path", fresh}})["error"], "failed to open backup destination: File exists");
  EXPECT_EQ(host.finish(), 0);
}

// A backup put in place of another device's database must not replicate
// under the original's site id: every restored copy draws its own, keeps
// it, and still holds every message.
TEST(BackupProcess, ARestoredCopyGetsASiteIdOfItsOwn) {
  TempDir original_dir;
  TempDir elsewhere;
  auto backup = elsewhere.path() / "backup.db";
  std::string original_site;
  {
    StdioHost original(original_dir.path());
    original.request("db_add_message", {{"message",
                                         {{"id", "01A"},
                                          {"senderPeerId", std::string(64, 'a')},
                                          {"senderName", "a"},
                                          {"recipientPeerId", std::string(64, 'b')},
                                          {"body", "kept"},
                                          {"timestamp", 1}}}});
    original_site = original.request("db_get_site_id")["ok"].get<std::string>();
    ASSERT_EQ(original.request("db_backup", {{"path", backup}})["ok"], nullptr);
    EXPECT_EQ(original.request("db_get_site_id")["ok"], original_site) << "the original keeps its own";
    EXPECT_EQ(original.finish(), 0);
  }

  std::vector<std::string> sites{original_site};
  for (const char* device : {"first", "second"}) {
    SCOPED_TRACE(device);
    auto data = elsewhere.path() / device;
    fs::create_directories(data);
    fs::copy_file(backup, data / "quorvale.db");
    std::string site;
    for (int run = 0; run < 2; ++run) {
      StdioHost restored(data);
      nlohmann::json rows = restored.request("db_get_all_messages")["ok"];
      ASSERT_EQ(rows.size(), 1u);
      EXPECT_EQ(rows[0]["body"], "kept");
      std::string now = restored.request("db_get_site_id")["ok"].get<std::string>();
      if (run == 0) site = now;
      EXPECT_EQ(now, site) << "the new id stays across restarts";
      EXPECT_EQ(restored.finish(), 0);
    }
    EXPECT_EQ(std::find(sites.begin(), sites.end(), site), sites.end()) << site;
    sites.push_back(site);
  }
}

}  // namespace
}  // namespace quorvale::testing
