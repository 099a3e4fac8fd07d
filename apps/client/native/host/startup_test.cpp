/*
 * Tests how the data directory is chosen and how start-up succeeds or fails. Each case sets
 * environment variables through a scoped helper, then calls the real code, which reads them afresh
 * each time. The variables belong to the whole process, so the helper must restore them before the
 * next case runs.
 */
#include "host/startup.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "testing/temp_dir.hpp"

namespace quorvale {
namespace {

using testing::TempDir;

// Sets or clears environment variables for one test and puts them back.
class ScopedEnv {
 public:
  void set(const char* name, const char* value) {
    remember(name);
    if (value) {
      setenv(name, value, 1);
    } else {
      unsetenv(name);
    }
  }
  // Restores in the order saved, so set each name only once per scope; after a second set, the
  // first test value would be put back last.
  ~ScopedEnv() {
    for (auto& [name, value] : saved_) {
      if (value) {
        setenv(name.c_str(), value->c_str(), 1);
      } else {
        unsetenv(name.c_str());
      }
    }
  }

 private:
  void remember(const char* name) {
    const char* old = std::getenv(name);
    // Copied at once because a later setenv may invalidate the getenv pointer; nullopt records
    // that the variable was unset, which differs from empty.
    saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
  }
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

TEST(DataDir, FollowsTheEnvironmentOnEveryCall) {
  struct Case {
    const char* what;
    const char* data_dir;
    const char* xdg_data_home;
    const char* home;
    std::filesystem::path expected;
  };
  // A null pointer means the variable is unset, while "" means it is set but empty. The expected
  // paths follow the XDG branch, not the macOS one.
  const Case cases[] = {
      {"explicit directory", "/srv/q", "/x", "/home/u", "/srv/q"},
      {"relative directory used as given", "rel/dir", nullptr, "/home/u", "rel/dir"},
      {"empty value is the working directory", "", nullptr, "/home/u", "."},
      {"invalid unicode falls through", "\xff\xfe", "/xdg", "/home/u", "/xdg/com.quorvale.desktop"},
      {"XDG data home", nullptr, "/xdg", "/home/u", "/xdg/com.quorvale.desktop"},
      {"relative XDG data home is ignored", nullptr, "xdg", "/home/u", "/home/u/.local/share/com.quorvale.desktop"},
      {"home fallback", nullptr, nullptr, "/home/u", "/home/u/.local/share/com.quorvale.desktop"},
      {"nothing known", nullptr, nullptr, nullptr, "."},
  };
  for (const auto& c : cases) {
    // Declared inside the loop so each row starts from the original environment.
    ScopedEnv env;
    env.set("QUORVALE_DATA_DIR", c.data_dir);
    env.set("XDG_DATA_HOME", c.xdg_data_home);
    env.set("HOME", c.home);
    EXPECT_EQ(AppHandle().data_dir(), c.expected) << c.what;
  }
}

TEST(SetupHook, CreatesTheDataDirectoryAndRegistersTheDatabase) {
  TempDir dir;
  ScopedEnv env;
  // Two missing levels show that parent directories are created as well.
  auto nested = dir.path() / "a" / "b";
  env.set("QUORVALE_DATA_DIR", nested.c_str());
  HostState host;
  EXPECT_EQ(host.find<DbState>(), nullptr);
  ASSERT_TRUE(run_setup_hook(host, std::nullopt).ok());
  EXPECT_TRUE(std::filesystem::exists(nested / "quorvale.db"));
  EXPECT_NE(host.find<DbState>(), nullptr);
}

TEST(SetupHook, ReportsWhyItCannotStart) {
  TempDir dir;
  auto blocker = dir.path() / "file";
  // A regular file in the parent's place makes directory creation fail whatever the user's
  // permissions are.
  std::ofstream(blocker) << "x";
  auto not_a_library = dir.path() / "crsqlite.so";
  // The file exists, so the failure comes from loading it and not from finding it.
  std::ofstream(not_a_library) << "not a shared object";

  struct Case {
    const char* what;
    std::filesystem::path data_dir;
    std::optional<std::filesystem::path> extension;
    const char* expected_prefix;
  };
  const Case cases[] = {
      {"data dir under a file", blocker / "sub", std::nullopt, "failed to create data dir: "},
      {"extension that does not load", dir.path() / "data", not_a_library, "failed to load cr-sqlite extension: "},
  };
  for (const auto& c : cases) {
    ScopedEnv env;
    env.set("QUORVALE_DATA_DIR", c.data_dir.c_str());
    HostState host;
    auto status = run_setup_hook(host, c.extension);
    ASSERT_FALSE(status.ok()) << c.what;
    // Searching backwards from position 0 can match only at the start, so this is a prefix test;
    // the rest of the message depends on the system.
    EXPECT_EQ(status.error().message.rfind(c.expected_prefix, 0), 0u) << c.what << ": " << status.error().message;
    EXPECT_EQ(host.find<DbState>(), nullptr) << c.what;
  }
}

}  // namespace
}  // namespace quorvale
