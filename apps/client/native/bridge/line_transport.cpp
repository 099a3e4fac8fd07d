#include "bridge/line_transport.hpp"

#include "bridge/binary_frame.hpp"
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

// The id a request named (null when it named none or was refused) and what
// serving it gave.
struct Served {
  Json id;
  Result<Answer> result;
};

Served serve_request(const CommandTable& table, StateRegistry& state, const Result<Json>& parsed) {
  if (!parsed) return {nullptr, fail(parsed.error().message)};
  const Json& request = *parsed;
  if (request.is_discarded() || !request.is_object()) {
    return {nullptr, fail("invalid request: expected one JSON object per line")};
  }
  Json id = request.contains("id") ? request["id"] : Json(nullptr);
  auto cmd = request.find("cmd");
  if (cmd == request.end() || !cmd->is_string()) return {id, fail("invalid request: missing command name")};
  auto args = request.find("args");
  Json no_args = Json::object();
  return {id, serve_call(table, state, cmd->get<std::string>(),
                         args != request.end() && !args->is_null() ? *args : no_args)};
}

std::string answer_text_of(Served&& served) {
  if (!served.result) return json_text(error_answer(served.id, served.result.error().message));
  return ok_answer(served.id, std::move(served.result).value());
}

}  // namespace

std::string answer_line(const CommandTable& table, StateRegistry& state, const std::string& line) {
  return answer_request(table, state, parse_request(line));
}

std::string answer_request(const CommandTable& table, StateRegistry& state, const Result<Json>& parsed) {
  return answer_text_of(serve_request(table, state, parsed));
}

BridgeMessage answer_message(const CommandTable& table, StateRegistry& state, const Result<Json>& parsed) {
  Served served = serve_request(table, state, parsed);
  if (served.result) {
    auto* value = std::get_if<Json>(&served.result.value());
    if (value && value->is_binary())
      return {binary_frame(json_text(Json{{"id", served.id}}), value->get_binary()), true};
  }
  return {answer_text_of(std::move(served)), false};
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
