#pragma once

#include <string>

#include "bridge/command_table.hpp"

namespace quorvale::shell {

// Answers one bridge request text ({"id", "cmd", "args"}) with one answer
// text ({"id", "ok"} or {"id", "error"}), through the same dispatch as line
// mode; the shell facilities are commands of the table like any other.
class BridgeEndpoint {
 public:
  BridgeEndpoint(const CommandTable& table, StateRegistry& state) : table_(table), state_(state) {}

  std::string answer(const std::string& request_text);

 private:
  const CommandTable& table_;
  StateRegistry& state_;
};

}  // namespace quorvale::shell
