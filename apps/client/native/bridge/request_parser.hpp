#pragma once

#include <string_view>

#include "bridge/json_decode.hpp"

namespace quorvale {

// Real requests nest a few levels (records inside "args"). Copying and
// printing a value recurse once per level, so a deep pile of brackets would
// exhaust the stack; parsing stops there instead.
constexpr int kMaxRequestNesting = 64;

// Parses one bridge request. Inside "args", a non-empty array made only of
// integers 0..255 becomes one binary value instead of a node per element:
// file data arrives as such arrays, and a node per byte would cost the host
// over thirty times the file's size. Decoders accept both forms. A request
// that is not valid JSON comes back discarded; one nested deeper than
// kMaxRequestNesting fails with "invalid request: nested deeper than 64 levels".
Result<Json> parse_request(std::string_view text);

}  // namespace quorvale
