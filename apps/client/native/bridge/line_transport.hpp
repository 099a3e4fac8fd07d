#pragma once

#include <istream>
#include <ostream>
#include <string>

#include "bridge/command_table.hpp"

namespace quorvale {

// One request per input line: {"id": any, "cmd": "name", "args": {...}};
// exactly one answer line per request: {"id", "ok"} or {"id", "error"}.
std::string answer_line(const CommandTable& table, StateRegistry& state, const std::string& line);

// The same for a request already parsed with parse_request(); a request it
// refused is answered with its sentence.
std::string answer_request(const CommandTable& table, StateRegistry& state, const Result<Json>& parsed);

// One message of a transport that carries binary messages beside text.
struct BridgeMessage {
  std::string data;
  bool binary = false;
};

// The answer for such a transport. A command answers with bytes by giving a
// binary value (Json::binary): they go as a binary frame (head {"id"}, then
// the bytes), every other answer as the text answer_request() gives, which
// writes bytes as a JSON array of their values.
BridgeMessage answer_message(const CommandTable& table, StateRegistry& state, const Result<Json>& parsed);

// Serves requests in order until the input ends.
void serve_lines(const CommandTable& table, StateRegistry& state, std::istream& in, std::ostream& out);

}  // namespace quorvale
