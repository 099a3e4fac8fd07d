/*
 * Parses a request by SAX events that pass through ByteArrayFolding into nlohmann's DOM builder.
 * Arrays under "args" are held back as bytes until they end or an element does not fit, and the
 * nesting depth is counted on the way, so a deep request stops before a deep tree exists.
 */
#include "bridge/request_parser.hpp"

#include <optional>
#include <string>
#include <vector>

namespace quorvale {
namespace {

using DomBuilder = nlohmann::detail::json_sax_dom_parser<Json>;

// Forwards every event to the DOM builder, holding back the elements of an
// array inside "args" while they are all bytes.
class ByteArrayFolding {
 public:
  // The builder writes into the caller's Json, which must outlive this object; false turns off
  // exceptions on parse errors.
  explicit ByteArrayFolding(Json& result) : dom_(result, false) {}

  bool null() { return flush() && dom_.null(); }
  bool boolean(bool value) { return flush() && dom_.boolean(value); }
  bool number_integer(Json::number_integer_t value) {
    if (pending_ && value >= 0 && value <= 255) return append(static_cast<std::uint8_t>(value));
    return flush() && dom_.number_integer(value);
  }
  bool number_unsigned(Json::number_unsigned_t value) {
    if (pending_ && value <= 255) return append(static_cast<std::uint8_t>(value));
    return flush() && dom_.number_unsigned(value);
  }
  bool number_float(Json::number_float_t value, const std::string& text) {
    return flush() && dom_.number_float(value, text);
  }
  bool string(std::string& value) { return flush() && dom_.string(value); }
  bool binary(Json::binary_t& value) { return flush() && dom_.binary(value); }
  bool start_object(std::size_t size) {
    if (!enter()) return false;
    return flush() && dom_.start_object(size);
  }
  bool key(std::string& name) {
    if (depth_ == 1) top_level_key_ = name;
    return flush() && dom_.key(name);
  }
  bool end_object() {
    --depth_;
    return flush() && dom_.end_object();
  }
  bool start_array(std::size_t size) {
    // Flushing first starts an outer held array in the builder, so for [[1]] just the inner one is
    // pending.
    if (!enter() || !flush()) return false;
    // depth_ already includes this array, so 2 means directly inside the request object.
    if (depth_ >= 2 && top_level_key_ == "args") {
      pending_.emplace();
      return true;
    }
    return dom_.start_array(size);
  }
  bool end_array() {
    --depth_;
    // [0,255,7] arrives here as three held bytes and becomes one binary value. An empty array
    // falls through to flush() and stays an array.
    if (pending_ && !pending_->empty()) {
      Json::binary_t bytes(std::move(*pending_));
      pending_.reset();
      return dom_.binary(bytes);
    }
    return flush() && dom_.end_array();
  }
  bool parse_error(std::size_t position, const std::string& token, const nlohmann::detail::exception& error) {
    return dom_.parse_error(position, token, error);
  }

  bool too_deep() const { return too_deep_; }

 private:
  bool enter() {
    if (++depth_ <= kMaxRequestNesting) return true;
    too_deep_ = true;
    return false;
  }

  bool append(std::uint8_t byte) {
    pending_->push_back(byte);
    return true;
  }

  // The held-back array turned out not to be bytes (or is empty): replay it.
  bool flush() {
    // For [1,256] the 256 lands here: the array start and the 1 are replayed, then the caller
    // forwards 256.
    if (!pending_) return true;
    std::vector<std::uint8_t> bytes = std::move(*pending_);
    pending_.reset();
    if (!dom_.start_array(bytes.size())) return false;
    for (auto byte : bytes) {
      if (!dom_.number_unsigned(byte)) return false;
    }
    return true;
  }

  DomBuilder dom_;
  std::optional<std::vector<std::uint8_t>> pending_;
  int depth_ = 0;
  bool too_deep_ = false;
  std::string top_level_key_;
};

}  // namespace

Result<Json> parse_request(std::string_view text) {
  Json result;
  ByteArrayFolding handler(result);
  // The final true rejects text after the value. Stopping for depth also returns false, so
  // too_deep() tells the two failures apart.
  if (!Json::sax_parse(text.begin(), text.end(), &handler, Json::input_format_t::json, true) || result.is_discarded()) {
    if (handler.too_deep())
      return fail("invalid request: nested deeper than " + std::to_string(kMaxRequestNesting) + " levels");
    return Json(Json::value_t::discarded);
  }
  return result;
}

}  // namespace quorvale
