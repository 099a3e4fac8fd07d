/*
 * Checks parse_request() from three sides: which arrays become binary values, which texts come
 * back discarded, and where nesting is refused. A discarded request is still a successful Result,
 * whereas one nested too deep is an error, so the tests look at different parts of the result.
 */
#include "bridge/request_parser.hpp"

#include <gtest/gtest.h>

namespace quorvale {
namespace {

TEST(RequestParser, FoldsByteArraysInsideArgumentsOnly) {
  struct Case {
    const char* what;
    const char* request;
    const char* pointer;  // where to look in the parsed request
    bool binary;
    Json as_array;  // the value as plain JSON
  };
  // The byte range is tried on both sides: 0 and 255 fold, while 256 and -1 keep the whole array
  // as it was, including the 1 already held back before them.
  const Case cases[] = {
      {"bytes", R"({"cmd":"save_file","args":{"data":[0,255,7]}})", "/args/data", true, {0, 255, 7}},
      {"empty array stays an array", R"({"cmd":"c","args":{"ids":[]}})", "/args/ids", false, Json::array()},
      {"strings stay", R"({"cmd":"c","args":{"ids":[1,"a"]}})", "/args/ids", false, {1, "a"}},
      {"a value above a byte stays", R"({"cmd":"c","args":{"data":[1,256]}})", "/args/data", false, {1, 256}},
      {"a negative value stays", R"({"cmd":"c","args":{"data":[1,-1]}})", "/args/data", false, {1, -1}},
      {"a fraction stays", R"({"cmd":"c","args":{"data":[1,1.5]}})", "/args/data", false, {1, 1.5}},
      {"nested in records", R"({"cmd":"c","args":{"m":{"x":[3]}}})", "/args/m/x", true, {3}},
      {"the request id is never folded", R"({"id":[1,2],"cmd":"c","args":{}})", "/id", false, {1, 2}},
  };
  for (const auto& c : cases) {
    auto request = parse_request(c.request);
    ASSERT_TRUE(request.ok() && request->is_object()) << c.what;
    const Json& value = request->at(Json::json_pointer(c.pointer));
    EXPECT_EQ(value.is_binary(), c.binary) << c.what;
    if (value.is_binary()) {
      // A binary value does not compare equal to an array, so the bytes are decoded and turned
      // back into one first.
      auto bytes = decode_json<std::vector<std::uint8_t>>(value);
      ASSERT_TRUE(bytes.ok()) << c.what;
      EXPECT_EQ(Json(bytes.value()), c.as_array) << c.what;
    } else {
      EXPECT_EQ(value, c.as_array) << c.what;
    }
  }
}

TEST(RequestParser, FoldedBytesDecodeLikeTheArrayTheyCameFrom) {
  Json request = parse_request(R"({"cmd":"c","args":{"ids":[1,2]}})").value();
  auto as_strings = decode_json<std::vector<std::string>>(request["args"]["ids"]);
  // Folding must not show in error messages: the text names the integer 1, the first element, as
  // if the array had never been folded.
  ASSERT_FALSE(as_strings.ok());
  EXPECT_EQ(as_strings.error().message, "invalid type: integer `1`, expected a string");
  auto as_integers = decode_json<std::vector<std::int64_t>>(request["args"]["ids"]);
  ASSERT_TRUE(as_integers.ok());
  EXPECT_EQ(as_integers.value(), (std::vector<std::int64_t>{1, 2}));
}

TEST(RequestParser, RejectsWhatIsNotOneJsonValue) {
  // The third text breaks off while bytes are held back, and the fourth has a complete object
  // followed by more text.
  for (const char* text : {"", "not json", R"({"args":{"data":[1,2)", R"({"a":1} trailing)"}) {
    EXPECT_TRUE(parse_request(text)->is_discarded()) << text;
  }
}

std::string repeated(const std::string& text, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += text;
  return out;
}

// A request whose "id" reaches `levels` deep, the request object being the first level.
std::string id_nested(int levels, const std::string& open = "[", const std::string& close = "]") {
  // The request object takes one level, so 64 levels need 63 opening brackets. The innermost 1
  // adds none.
  return R"({"cmd":"c","id":)" + repeated(open, levels - 1) + "1" + repeated(close, levels - 1) + "}";
}

TEST(RequestParser, StopsAtTheNestingBound) {
  struct Case {
    const char* what;
    std::string request;
    bool accepted;
  };
  // Arrays and objects are each tried at 64 and 65 levels, since they enter the depth count
  // through different events. The 200 brackets inside a string arrive as a single string event and
  // leave the depth alone.
  const Case cases[] = {
      {"arrays at the bound", id_nested(kMaxRequestNesting), true},
      {"arrays one level deeper", id_nested(kMaxRequestNesting + 1), false},
      {"a pile far beyond", id_nested(100'000), false},
      {"objects at the bound", id_nested(kMaxRequestNesting, R"({"a":)", "}"), true},
      {"objects one level deeper", id_nested(kMaxRequestNesting + 1, R"({"a":)", "}"), false},
      {"brackets inside strings do not count", R"({"cmd":"c","x":")" + repeated("[", 200) + R"(","id":[1]})", true},
  };
  for (const auto& c : cases) {
    auto parsed = parse_request(c.request);
    EXPECT_EQ(parsed.ok(), c.accepted) << c.what;
    if (parsed.ok()) {
      EXPECT_TRUE(parsed->is_object()) << c.what;
    } else {
      EXPECT_EQ(parsed.error().message, "invalid request: nested deeper than 64 levels") << c.what;
    }
  }
}

}  // namespace
}  // namespace quorvale
