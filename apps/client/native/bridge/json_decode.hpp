#pragma once

// Decoding of command arguments from JSON, with messages that name what was
// found and what was expected ("invalid type: string, expected i64").

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/result.hpp"

namespace quorvale {

// Objects keep their keys in the order they were built: a row comes out with
// its fields in declared order, an answer with "id" first.
using Json = nlohmann::ordered_json;

// "integer `5`", "string", "map"… for decoder messages.
std::string describe_json(const Json& value);

template <class T>
struct JsonDecoder;  // specialised per type: static Result<T> decode(const Json&)

template <class T>
Result<T> decode_json(const Json& value) {
  return JsonDecoder<T>::decode(value);
}

Error invalid_type(const Json& found, const char* expected);

template <>
struct JsonDecoder<std::string> {
  static Result<std::string> decode(const Json& value) {
    if (!value.is_string()) return invalid_type(value, "a string");
    return value.get<std::string>();
  }
};

template <>
struct JsonDecoder<bool> {
  static Result<bool> decode(const Json& value) {
    if (!value.is_boolean()) return invalid_type(value, "a boolean");
    return value.get<bool>();
  }
};

template <class T>
constexpr const char* integer_name() {
  if constexpr (std::is_same_v<T, std::int32_t>) return "i32";
  if constexpr (std::is_same_v<T, std::int64_t>) return "i64";
  if constexpr (std::is_same_v<T, std::uint32_t>) return "u32";
  if constexpr (std::is_same_v<T, std::uint64_t>) return "u64";
  if constexpr (std::is_same_v<T, std::uint8_t>) return "u8";
}

template <class T>
  requires(std::is_integral_v<T> && !std::is_same_v<T, bool>)
struct JsonDecoder<T> {
  static Result<T> decode(const Json& value) {
    if (value.is_number_unsigned()) {
      auto n = value.get<std::uint64_t>();
      if (n > static_cast<std::uint64_t>(std::numeric_limits<T>::max())) return out_of_range(value);
      return static_cast<T>(n);
    }
    if (value.is_number_integer()) {
      auto n = value.get<std::int64_t>();
      if constexpr (std::is_unsigned_v<T>) {
        if (n < 0) return out_of_range(value);
        if (static_cast<std::uint64_t>(n) > static_cast<std::uint64_t>(std::numeric_limits<T>::max()))
          return out_of_range(value);
      } else {
        if (n < std::numeric_limits<T>::min() || n > std::numeric_limits<T>::max()) return out_of_range(value);
      }
      return static_cast<T>(n);
    }
    return invalid_type(value, integer_name<T>());
  }

 private:
  static Error out_of_range(const Json& value) {
    return fail("invalid value: " + describe_json(value) + ", expected " + integer_name<T>());
  }
};

template <class T>
struct JsonDecoder<std::optional<T>> {
  static Result<std::optional<T>> decode(const Json& value) {
    if (value.is_null()) return std::optional<T>();
    auto inner = JsonDecoder<T>::decode(value);
    if (!inner) return inner.take_error();
    return std::optional<T>(std::move(inner).value());
  }
};

template <class T>
struct JsonDecoder<std::vector<T>> {
  static Result<std::vector<T>> decode(const Json& value) {
    // A request's byte arrays may arrive folded into one binary value.
    if (value.is_binary()) {
      const auto& bytes = value.get_binary();
      if constexpr (std::is_same_v<T, std::uint8_t>) {
        return std::vector<std::uint8_t>(bytes.begin(), bytes.end());
      } else {
        return decode_items(bytes, [](std::uint8_t byte) { return Json(byte); });
      }
    }
    if (!value.is_array()) return invalid_type(value, "a sequence");
    return decode_items(value, [](const Json& item) -> const Json& { return item; });
  }

 private:
  template <class Items, class AsJson>
  static Result<std::vector<T>> decode_items(const Items& items, AsJson as_json) {
    std::vector<T> out;
    out.reserve(items.size());
    for (const auto& item : items) {
      auto decoded = JsonDecoder<T>::decode(as_json(item));
      if (!decoded) return decoded.take_error();
      out.push_back(std::move(decoded).value());
    }
    return out;
  }
};

template <class T>
inline constexpr bool is_optional_v = false;
template <class T>
inline constexpr bool is_optional_v<std::optional<T>> = true;

// Reads the fields of a record argument (a JSON object) with messages of the
// same shape as the argument decoder: "missing field `id`".
class RecordReader {
 public:
  explicit RecordReader(const Json& object) : object_(object) {
    if (!object.is_object()) error_ = invalid_type(object, "a map");
  }

  template <class T>
  RecordReader& field(const char* key, T& out) {
    if (error_) return *this;
    auto it = object_.find(key);
    if (it == object_.end()) {
      if constexpr (!is_optional_v<T>) error_ = fail(std::string("missing field `") + key + "`");
      return *this;
    }
    auto decoded = JsonDecoder<T>::decode(*it);
    if (!decoded) {
      error_ = fail(std::string("field `") + key + "`: " + decoded.error().message);
    } else {
      out = std::move(decoded).value();
    }
    return *this;
  }

  // Like field(), but an absent or null key keeps the default already in `out`.
  template <class T>
  RecordReader& field_or_default(const char* key, T& out) {
    if (error_) return *this;
    auto it = object_.find(key);
    if (it == object_.end() || it->is_null()) return *this;
    return field(key, out);
  }

  template <class T>
  Result<T> finish(T&& record) {
    if (error_) return std::move(*error_);
    return std::forward<T>(record);
  }

 private:
  const Json& object_;
  std::optional<Error> error_;
};

}  // namespace quorvale
