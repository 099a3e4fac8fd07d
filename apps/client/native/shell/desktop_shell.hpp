#pragma once

#include <cstdint>
#include <filesystem>

#include "bridge/command_table.hpp"

namespace quorvale::shell {

struct ShellOptions {
  bool open_window = true;  // false: serve only and print the address to open
  std::uint16_t port = 0;   // 0 picks a free port
};

struct ShellOutcome {
  int exit_code = 0;
  bool restart = false;  // the page asked for a restart of the process
};

// Serves the page and the bridge on 127.0.0.1 until the window closes, the
// page asks to exit or restart, or the process is told to stop. Adds the
// shell facilities to `table` and lends them their state while it runs. The
// host has started before and runs its exit hook after.
ShellOutcome run_desktop_shell(const ShellOptions& options, CommandTable& table, StateRegistry& state,
                               const std::filesystem::path& data_dir);

}  // namespace quorvale::shell
