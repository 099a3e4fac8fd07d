#pragma once

#include <string>
#include <string_view>

#include "bridge/command_table.hpp"
#include "bridge/line_transport.hpp"

namespace quorvale::shell {

// Answers bridge requests through the same dispatch as line mode; the shell
// facilities are commands of the table like any other. A text request is
// {"id", "cmd", "args"}; a binary one is a frame whose bytes are its "data"
// argument (bridge/binary_frame.hpp). The answer is text ({"id", "ok"} or
// {"id", "error"}), or a binary frame when the command answers with bytes.
class BridgeEndpoint {
 public:
  BridgeEndpoint(const CommandTable& table, StateRegistry& state) : table_(table), state_(state) {}

  BridgeMessage answer(const std::string& request_text);
  BridgeMessage answer_binary(std::string_view frame);

 private:
  const CommandTable& table_;
  StateRegistry& state_;
};

}  // namespace quorvale::shell
