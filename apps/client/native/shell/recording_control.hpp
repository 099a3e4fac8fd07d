#pragma once

#include <optional>

#include "shell/shell_facilities.hpp"

namespace quorvale::shell {

// Test support: keeps what the facilities asked of the process instead of
// ending or restarting it.
class RecordingControl : public ShellControl {
 public:
  void request_exit(int code) override { exit_code = code; }
  void request_restart() override { restarted = true; }
  std::optional<int> exit_code;
  bool restarted = false;
};

}  // namespace quorvale::shell
