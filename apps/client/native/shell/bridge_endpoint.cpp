#include "shell/bridge_endpoint.hpp"

#include "bridge/line_transport.hpp"

namespace quorvale::shell {

std::string BridgeEndpoint::answer(const std::string& request_text) {
  return answer_line(table_, state_, request_text);
}

}  // namespace quorvale::shell
