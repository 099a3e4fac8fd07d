#pragma once

#include <string>
#include <variant>

#include "bridge/json_decode.hpp"

namespace quorvale {

// JSON text a command wrote itself (with JsonWriter) instead of building a
// tree: a long listing costs several times more as a tree of nodes that is
// then serialised. Transports splice the text into the answer as it is.
struct RawJson {
  std::string text;
};

// What a command answers with: a tree, or text already serialised.
using Answer = std::variant<Json, RawJson>;

// Compact JSON text of a tree. Invalid UTF-8 (from a stored value or a
// request) becomes U+FFFD instead of a fault, so every answer stays valid.
std::string json_text(const Json& value);

// The answer as JSON text, as a transport sends it.
std::string answer_text(Answer&& answer);

// The result of a call as a tree, as its receiver parses it; for callers in
// the same process that inspect values.
Result<Json> as_tree(Result<Answer>&& result);

}  // namespace quorvale
