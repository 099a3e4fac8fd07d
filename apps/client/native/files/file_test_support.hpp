#pragma once

// Test support for the file commands: a home folder under the test's
// control, the commands served without a database, and small file helpers.

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "bridge/call.hpp"
#include "bridge/command_table.hpp"
#include "core/app_handle.hpp"
#include "files/commands.hpp"
#include "testing/temp_dir.hpp"

namespace quorvale::testing {

// Points HOME at a fresh folder and clears XDG_CONFIG_HOME, XDG_DATA_HOME
// and QUORVALE_DATA_DIR, so the desktop and data directories are the test's;
// restores all afterwards.
class TestHome {
 public:
  TestHome()
      : home_(saved("HOME")),
        config_(saved("XDG_CONFIG_HOME")),
        data_home_(saved("XDG_DATA_HOME")),
        data_dir_(saved("QUORVALE_DATA_DIR")) {
    setenv("HOME", dir_.path().c_str(), 1);
    unsetenv("XDG_CONFIG_HOME");
    unsetenv("XDG_DATA_HOME");
    unsetenv("QUORVALE_DATA_DIR");
  }
  ~TestHome() {
    restore("HOME", home_);
    restore("XDG_CONFIG_HOME", config_);
    restore("XDG_DATA_HOME", data_home_);
    restore("QUORVALE_DATA_DIR", data_dir_);
  }

  const std::filesystem::path& path() const { return dir_.path(); }
  std::filesystem::path desktop() const { return dir_.path() / "Desktop"; }
  std::filesystem::path data_dir() const { return AppHandle().data_dir(); }

 private:
  static std::optional<std::string> saved(const char* name) {
    const char* value = std::getenv(name);
    return value ? std::optional<std::string>(value) : std::nullopt;
  }
  static void restore(const char* name, const std::optional<std::string>& value) {
    if (value) {
      setenv(name, value->c_str(), 1);
    } else {
      unsetenv(name);
    }
  }

  TempDir dir_;
  std::optional<std::string> home_;
  std::optional<std::string> config_;
  std::optional<std::string> data_home_;
  std::optional<std::string> data_dir_;
};

// The file commands need no state but the application's own folders, so
// they run without a database.
class FileCommandHost {
 public:
  FileCommandHost() {
    register_file_commands(table_);
    register_transfer_commands(table_);
    state_.manage<AppHandle>();
  }

  Json ok(const std::string& command, const Json& args = Json::object()) {
    auto result = as_tree(serve_call(table_, state_, command, args));
    EXPECT_TRUE(result.ok()) << command << " failed: " << (result.ok() ? "" : result.error().message);
    return result.ok() ? result.value() : Json();
  }
  std::string error(const std::string& command, const Json& args = Json::object()) {
    auto result = as_tree(serve_call(table_, state_, command, args));
    EXPECT_FALSE(result.ok()) << command << " unexpectedly succeeded with "
                              << (result.ok() ? result.value().dump() : "");
    return result.ok() ? std::string() : result.error().message;
  }

 private:
  CommandTable table_;
  StateRegistry state_;
};

// Every path under `root`, links not followed: shows whether a call created
// or removed anything.
inline std::set<std::string> tree_of(const std::filesystem::path& root) {
  std::set<std::string> out;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
    out.insert(std::filesystem::relative(entry.path(), root).string());
  }
  return out;
}

}  // namespace quorvale::testing
