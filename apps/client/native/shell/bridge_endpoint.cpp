#include "shell/bridge_endpoint.hpp"

#include "bridge/line_transport.hpp"
#include "bridge/request_parser.hpp"

namespace quorvale::shell {

std::string BridgeEndpoint::answer(const std::string& request_text) {
  auto parsed = parse_request(request_text);
  if (!parsed || !parsed->is_object()) return answer_request(table_, host_, parsed);
  const Json& request = *parsed;
  auto cmd = request.find("cmd");
  bool facility = cmd != request.end() && cmd->is_string() && ShellFacilities::is_facility(cmd->get<std::string>());
  if (!facility) return answer_request(table_, host_, parsed);

  auto args = request.find("args");
  Json no_args = Json::object();
  auto result = facilities_.call(cmd->get<std::string>(), args != request.end() && args->is_object() ? *args : no_args);
  nlohmann::ordered_json out{{"id", request.contains("id") ? request["id"] : Json(nullptr)}};
  if (result) {
    out["ok"] = result.value();
  } else {
    out["error"] = result.error().message;
  }
  return out.dump(-1, ' ', false, Json::error_handler_t::replace);
}

}  // namespace quorvale::shell
