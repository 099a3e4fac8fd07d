#pragma once

#include <string_view>

#include "bridge/json_decode.hpp"

namespace quorvale {

// Parses one bridge request. Inside "args", a non-empty array made only of
// integers 0..255 becomes one binary value instead of a node per element:
// file data arrives as such arrays, and a node per byte would cost the host
// over thirty times the file's size. Decoders accept both forms. A request
// that is not valid JSON comes back discarded.
Json parse_request(std::string_view text);

}  // namespace quorvale
