#include "bridge/line_transport.hpp"

#include "bridge/call.hpp"
#include "bridge/request_parser.hpp"

namespace quorvale {
namespace {

// Answers keep "id" first for readers of the raw lines.
Json error_answer(const Json& id, const std::string& message) { return Json{{"id", id}, {"error", message}}; }

// Invalid UTF-8 from a stored value or a request must not kill the transport.
std::string dump_answer(const Json& answer) { return answer.dump(-1, ' ', false, Json::error_handler_t::replace); }

}  // namespace

std::string answer_line(const CommandTable& table, StateRegistry& state, const std::string& line) {
  return answer_request(table, state, parse_request(line));
}

std::string answer_request(const CommandTable& table, StateRegistry& state, const Result<Json>& parsed) {
  if (!parsed) return dump_answer(error_answer(nullptr, parsed.error().message));
  const Json& request = *parsed;
  if (request.is_discarded() || !request.is_object()) {
    return dump_answer(error_answer(nullptr, "invalid request: expected one JSON object per line"));
  }
  Json id = request.contains("id") ? request["id"] : Json(nullptr);
  auto cmd = request.find("cmd");
  if (cmd == request.end() || !cmd->is_string()) {
    return dump_answer(error_answer(id, "invalid request: missing command name"));
  }
  auto args = request.find("args");
  Json no_args = Json::object();
  auto result =
      serve_call(table, state, cmd->get<std::string>(), args != request.end() && !args->is_null() ? *args : no_args);
  Json answer = result ? Json{{"id", id}, {"ok", result.value()}} : error_answer(id, result.error().message);
  return dump_answer(answer);
}

void serve_lines(const CommandTable& table, StateRegistry& state, std::istream& in, std::ostream& out) {
  std::string line;
  while (std::getline(in, line)) {
    if (line.find_first_not_of(" \t\r") == std::string::npos) continue;
    out << answer_line(table, state, line) << "\n";
    out.flush();
  }
}

}  // namespace quorvale
