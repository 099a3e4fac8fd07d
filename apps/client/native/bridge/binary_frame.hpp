#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "bridge/json_decode.hpp"

namespace quorvale {

// A bridge message that carries bytes beside its JSON, so file data crosses
// as it is instead of as base64 or number arrays: the head's length (4 bytes,
// little-endian), the head (JSON text), then the bytes.
//
// Requests: the head is an ordinary request ({"id", "cmd", "args"}) and the
// bytes become the argument "data", a binary value that byte-array decoders
// take like a JSON array of bytes. Answers: the head is {"id"} and the bytes
// are the command's result.

// A head is a command name, an id and a few short arguments.
inline constexpr std::size_t kMaxFrameHeadBytes = 16 * 1024;
inline constexpr std::size_t kFrameLengthBytes = 4;

// The request a binary frame carries, with its bytes as args["data"].
// Errors: "invalid binary request: {n} bytes, shorter than a head length",
// "invalid binary request: head of {n} bytes, more than {max}", "invalid
// binary request: head of {n} bytes, but only {m} follow", "invalid binary
// request: head is not a JSON object", "invalid binary request: args are not
// an object", "invalid binary request: args already hold data".
Result<Json> parse_binary_request(std::string_view frame);

// A frame of `head` (JSON text shorter than the limit above) and `bytes`.
std::string binary_frame(std::string_view head, std::span<const std::uint8_t> bytes);

}  // namespace quorvale
