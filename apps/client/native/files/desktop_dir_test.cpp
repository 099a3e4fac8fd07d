/*
 * Checks how the desktop folder is chosen, by writing a user-dirs.dirs file into a temporary home
 * and asking for the folder through the get_downloads_dir command. The parameterised cases vary
 * the file's text under .config, and a separate test moves the file to another configuration
 * folder. TestHome must outlive the call, since the lookup reads the environment at that moment.
 */
#include <gtest/gtest.h>

#include "files/file_test_support.hpp"

namespace quorvale::testing {
namespace {

namespace fs = std::filesystem;

struct UserDirsCase {
  const char* name;
  const char* user_dirs;  // nullptr: no user-dirs.dirs file
  const char* expected;   // joined to the home folder (an absolute one replaces it)
};

// GoogleTest finds this by its name and argument types and prints the case name on failure, not
// the raw bytes of the struct.
void PrintTo(const UserDirsCase& c, std::ostream* out) { *out << c.name; }

class DesktopDirTest : public ::testing::TestWithParam<UserDirsCase> {};

TEST_P(DesktopDirTest, FollowsUserDirsFile) {
  TestHome home;
  FileCommandHost host;
  const auto& c = GetParam();
  if (c.user_dirs) {
    fs::create_directories(home.path() / ".config");
    write_file(home.path() / ".config" / "user-dirs.dirs", c.user_dirs);
  }
  // Joining an empty path would add a trailing slash, and the comparison below is on strings, so
  // the home folder itself needs its own branch.
  fs::path expected = std::string(c.expected).empty() ? home.path() : home.path() / c.expected;
  EXPECT_EQ(host.ok("get_downloads_dir"), expected.string());
}

// The closing lambda turns case names into test names, so they must be unique and hold only
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, DesktopDirTest,
    ::testing::Values(UserDirsCase{"NoFile", nullptr, "Desktop"},
                      UserDirsCase{"HomeRelative", "XDG_DESKTOP_DIR=\"$HOME/Schreibtisch\"\n", "Schreibtisch"},
                      UserDirsCase{"Absolute", "XDG_DESKTOP_DIR=\"/srv/shared desk\"\n", "/srv/shared desk"},
                      UserDirsCase{"AmongOtherKeys",
                                   "# written by xdg-user-dirs-update\nXDG_DOWNLOAD_DIR=\"$HOME/Downloads\"\n"
                                   "XDG_DESKTOP_DIR=\"$HOME/Bureau\"\nXDG_MUSIC_DIR=\"$HOME/Music\"\n",
                                   "Bureau"},
                      UserDirsCase{"HomeItself", "XDG_DESKTOP_DIR=\"$HOME/\"\n", ""},
                      UserDirsCase{"RelativeValueIgnored", "XDG_DESKTOP_DIR=\"desk\"\n", "Desktop"},
                      UserDirsCase{"UnquotedIgnored", "XDG_DESKTOP_DIR=$HOME/desk\n", "Desktop"},
                      UserDirsCase{"LastAssignmentWins",
                                   "XDG_DESKTOP_DIR=\"$HOME/one\"\nXDG_DESKTOP_DIR=\"$HOME/two\"\n", "two"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(DesktopDir, ReadsUserDirsFromXdgConfigHome) {
  TestHome home;
  FileCommandHost host;
  fs::path config = home.path() / "elsewhere";
  fs::create_directories(config);
  write_file(config / "user-dirs.dirs", "XDG_DESKTOP_DIR=\"$HOME/FromConfigHome\"\n");
  // TestHome saved the earlier value and puts it back when the test ends.
  setenv("XDG_CONFIG_HOME", config.c_str(), 1);
  EXPECT_EQ(host.ok("get_downloads_dir"), (home.path() / "FromConfigHome").string());
}

}  // namespace
}  // namespace quorvale::testing
