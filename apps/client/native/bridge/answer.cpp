/*
 * Turns a command's answer into the text a transport sends, or into a tree for callers in the same
 * process.
 */
#include "bridge/answer.hpp"

namespace quorvale {

std::string json_text(const Json& value) { return value.dump(-1, ' ', false, Json::error_handler_t::replace); }

std::string answer_text(Answer&& answer) {
  if (auto* raw = std::get_if<RawJson>(&answer)) return std::move(raw->text);
  const Json& value = std::get<Json>(answer);
  // Bytes a command answered with read as the JSON array of their values.
  if (value.is_binary()) {
    std::string text = "[";
    for (auto byte : value.get_binary()) {
      // The bracket alone is size 1, so {0, 1} gives [0,1] and no bytes give [].
      if (text.size() > 1) text += ',';
      text += std::to_string(byte);
    }
    return text + "]";
  }
  return json_text(value);
}

Result<Json> as_tree(Result<Answer>&& result) {
  if (!result) return result.take_error();
  Answer& answer = result.value();
  // Json::parse throws on malformed text instead of returning an Error.
  if (auto* raw = std::get_if<RawJson>(&answer)) return Json::parse(raw->text);
  return std::move(std::get<Json>(answer));
}

}  // namespace quorvale
