#include <gtest/gtest.h>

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

}  // namespace
}  // namespace quorvale::testing
