/*
 * Parses a text or binary request and passes it to one shared dispatch, so the two kinds differ
 * only in their parser.
 */
#include "shell/bridge_endpoint.hpp"

#include "bridge/binary_frame.hpp"
#include "bridge/request_parser.hpp"

namespace quorvale::shell {

BridgeMessage BridgeEndpoint::answer(const std::string& request_text) {
  return answer_message(table_, state_, parse_request(request_text));
}

BridgeMessage BridgeEndpoint::answer_binary(std::string_view frame) {
  return answer_message(table_, state_, parse_binary_request(frame));
}

}  // namespace quorvale::shell
