/*
 * Packs a JSON head and raw bytes into one frame, and unpacks such a frame into a request. Parsing
 * goes from the length to the head to the args, and the first check that fails decides the error.
 * The bytes join the request last, once args is known to be an object without data.
 */
#include "bridge/binary_frame.hpp"

#include "bridge/request_parser.hpp"

namespace quorvale {
namespace {

Error invalid(const std::string& why) { return fail("invalid binary request: " + why); }

}  // namespace

Result<Json> parse_binary_request(std::string_view frame) {
  if (frame.size() < kFrameLengthBytes) {
    return invalid(std::to_string(frame.size()) + " bytes, shorter than a head length");
  }
  std::size_t head_size = 0;
  for (std::size_t i = 0; i < kFrameLengthBytes; ++i) {
    // The step through uint8_t keeps a signed char from sign-extending over the higher bytes.
    // Bytes 05 01 00 00 give 5 + 256 = 261.
    head_size |= static_cast<std::size_t>(static_cast<std::uint8_t>(frame[i])) << (8 * i);
  }
  if (head_size > kMaxFrameHeadBytes) {
    return invalid("head of " + std::to_string(head_size) + " bytes, more than " + std::to_string(kMaxFrameHeadBytes));
  }
  std::string_view rest = frame.substr(kFrameLengthBytes);
  if (head_size > rest.size()) {
    return invalid("head of " + std::to_string(head_size) + " bytes, but only " + std::to_string(rest.size()) +
                   " follow");
  }
  auto request = parse_request(rest.substr(0, head_size));
  if (!request) return request;
  if (request->is_discarded() || !request->is_object()) return invalid("head is not a JSON object");
  // Indexing with a missing key inserts null, so absent and null args both become an empty object
  // below.
  Json& args = (*request)["args"];
  if (args.is_null()) args = Json::object();
  if (!args.is_object()) return invalid("args are not an object");
  if (args.contains("data")) return invalid("args already hold data");
  // With nothing after the head this is empty, and data is still set, to an empty binary value.
  std::string_view bytes = rest.substr(head_size);
  args["data"] = Json::binary(Json::binary_t::container_type(bytes.begin(), bytes.end()));
  return request;
}

std::string binary_frame(std::string_view head, std::span<const std::uint8_t> bytes) {
  std::string frame;
  frame.reserve(kFrameLengthBytes + head.size() + bytes.size());
  for (std::size_t i = 0; i < kFrameLengthBytes; ++i)
    frame.push_back(static_cast<char>((head.size() >> (8 * i)) & 0xff));
  frame.append(head);
  frame.append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  return frame;
}

}  // namespace quorvale
