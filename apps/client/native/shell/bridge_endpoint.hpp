#pragma once

#include <string>

#include "bridge/command_table.hpp"
#include "shell/shell_facilities.hpp"

namespace quorvale::shell {

// Answers one bridge request text ({"id", "cmd", "args"}) with one answer
// text ({"id", "ok"} or {"id", "error"}): shell facilities by their
// "plugin:" names, everything else through the same dispatch as line mode.
class BridgeEndpoint {
 public:
  BridgeEndpoint(const CommandTable& table, HostState& host, ShellFacilities& facilities)
      : table_(table), host_(host), facilities_(facilities) {}

  std::string answer(const std::string& request_text);

 private:
  const CommandTable& table_;
  HostState& host_;
  ShellFacilities& facilities_;
};

}  // namespace quorvale::shell
