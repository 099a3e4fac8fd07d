#pragma once

#include <cstdint>

namespace quorvale::shell {

struct ShellOptions {
  bool open_window = true;  // false: serve only and print the address to open
  std::uint16_t port = 0;   // 0 picks a free port
};

struct ShellOutcome {
  int exit_code = 0;
  bool restart = false;  // the page asked for a restart of the process
};

// Start-up, then the page and bridge on 127.0.0.1 until the window closes,
// the page asks to exit or restart, or the process is told to stop; then the
// exit hook.
ShellOutcome run_desktop_shell(const ShellOptions& options);

}  // namespace quorvale::shell
