#include "bridge/line_transport.hpp"

#include "bridge/call.hpp"
#include "bridge/request_parser.hpp"

namespace quorvale {
namespace {

// Answers keep "id" first for readers of the raw lines.
Json error_answer(const Json& id, const std::string& message) { return Json{{"id", id}, {"error", message}}; }

// The value's text can run to tens of megabytes: the head goes in front of
// it in place rather than into a copy. The same text as the tree
// {"id", "ok"} would give.
std::string ok_answer(const Json& id, Answer&& value) {
  std::string text = answer_text(std::move(value));
  text.insert(0, R"({"id":)" + json_text(id) + R"(,"ok":)");
  text += '}';
  return text;
}

}  // namespace

std::string answer_line(const CommandTable& table, StateRegistry& state, const std::string& line) {
  return answer_request(table, state, parse_request(line));
}

std::string answer_request(const CommandTable& table, StateRegistry& state, const Result<Json>& parsed) {
  if (!parsed) return json_text(error_answer(nullptr, parsed.error().message));
  const Json& request = *parsed;
  if (request.is_discarded() || !request.is_object()) {
    return json_text(error_answer(nullptr, "invalid request: expected one JSON object per line"));
  }
  Json id = request.contains("id") ? request["id"] : Json(nullptr);
  auto cmd = request.find("cmd");
  if (cmd == request.end() || !cmd->is_string()) {
    return json_text(error_answer(id, "invalid request: missing command name"));
  }
  auto args = request.find("args");
  Json no_args = Json::object();
  auto result =
      serve_call(table, state, cmd->get<std::string>(), args != request.end() && !args->is_null() ? *args : no_args);
  if (!result) return json_text(error_answer(id, result.error().message));
  return ok_answer(id, std::move(result).value());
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
