#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "bridge/answer.hpp"

namespace quorvale {

// Writes JSON text straight into one string, for answers too large to build
// as a tree first. The text is byte for byte what json_text() gives for the
// same values: the same escapes, and invalid UTF-8 replaced the same way.
// Commas are placed here; the caller keeps the shape (a key before each
// value inside an object, every container closed).
class JsonWriter {
 public:
  JsonWriter& begin_array();
  JsonWriter& end_array();
  JsonWriter& begin_object();
  JsonWriter& end_object();
  // The key of the next value inside an object.
  JsonWriter& key(std::string_view name);

  // Distinct names, not overloads: a string literal would otherwise pick
  // the bool overload.
  JsonWriter& string(std::string_view text);
  JsonWriter& number(std::int64_t value);
  JsonWriter& boolean(bool value);
  JsonWriter& null();

  RawJson finish() && { return RawJson{std::move(text_)}; }

 private:
  // Grows the text ahead of a write of at most `bytes`.
  void make_room(size_t bytes);
  // A comma before every item of a container but its first.
  void separate();
  void open(char bracket);
  void close(char bracket);
  // A number, true, false or null.
  JsonWriter& literal(std::string_view text);

  std::string text_;
  bool after_item_ = false;
};

}  // namespace quorvale
