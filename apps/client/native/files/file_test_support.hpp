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
#include "files/commands.hpp"
#include "testing/temp_dir.hpp"

namespace quorvale::testing {

// Points HOME at a fresh folder and clears XDG_CONFIG_HOME, so the desktop
// directory is the test's; restores both afterwards.
class TestHome {
 public:
  TestHome() : home_(saved("HOME")), config_(saved("XDG_CONFIG_HOME")) {
    setenv("HOME", dir_.path().c_str(), 1);
    unsetenv("XDG_CONFIG_HOME");
  }
  ~TestHome() {
    restore("HOME", home_);
    restore("XDG_CONFIG_HOME", config_);
  }

  const std::filesystem::path& path() const { return dir_.path(); }
  std::filesystem::path desktop() const { return dir_.path() / "Desktop"; }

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
};

// The file commands need no state, so they run without a database.
class FileCommandHost {
 public:
  FileCommandHost() { register_file_commands(table_); }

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
