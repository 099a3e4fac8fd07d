#include "bridge/json_writer.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <random>
#include <string>

namespace quorvale {
namespace {

template <class Write>
std::string written(Write write) {
  JsonWriter out;
  write(out);
  return std::move(out).finish().text;
}

std::string written_string(const std::string& text) {
  return written([&](JsonWriter& out) { out.string(text); });
}

std::string printable(const std::string& bytes) {
  return Json(bytes).dump(-1, ' ', true, Json::error_handler_t::replace);
}

// Every string must come out exactly as the tree serialiser writes it, so a
// listing's answer is the same text whichever way it was built.
TEST(JsonWriter, StringsMatchTheTreeSerialiserByteForByte) {
  std::string controls;
  for (char c = 0; c < 0x20; ++c) controls += c;
  const std::string cases[] = {
      "",
      "plain text",
      "quote \" backslash \\ slash / delete \x7f",
      controls,
      "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80",  // two, three and four bytes
      "\xff",                                       // never a UTF-8 byte
      "a\x80z",                                     // a lone continuation
      "\xc0\xaf",                                   // overlong
      "\xed\xa0\x80",                               // a surrogate
      "\xf4\x90\x80\x80",                           // above U+10FFFF
      "\xe0\x80",                                   // bad second byte: both bytes replaced apart
      "\xe2\x82",                                   // cut short at the end
      "\xe2\x82"
      "A",  // cut short before ASCII, which stays
      "\xf0\x9f\x98\n",
      "\xf0\x9f\x98\xe2\x82\xac",
      std::string("nul \0 inside", 12),
  };
  for (const auto& text : cases) {
    EXPECT_EQ(written_string(text), json_text(Json(text))) << printable(text);
  }
}

TEST(JsonWriter, RandomBytesMatchTheTreeSerialiser) {
  // Bytes drawn mostly from those that need care, so broken sequences,
  // escapes and plain runs meet in every order.
  const std::string alphabet = std::string("\x00\x01\x1f\"\\/a\x7f\x80\xbf\xc2\xc3\xe0\xe2\xed\xf0\xf4\xf5\xff", 19);
  std::mt19937 random(11);
  for (int round = 0; round < 3000; ++round) {
    std::string text(random() % 12, ' ');
    for (auto& byte : text) byte = alphabet[random() % alphabet.size()];
    ASSERT_EQ(written_string(text), json_text(Json(text))) << printable(text);
  }
}

TEST(JsonWriter, NumbersBooleansAndNullMatchTheTreeSerialiser) {
  for (std::int64_t n : {std::numeric_limits<std::int64_t>::min(), std::int64_t{-1}, std::int64_t{0},
                         std::int64_t{1700000000000}, std::numeric_limits<std::int64_t>::max()}) {
    EXPECT_EQ(written([&](JsonWriter& out) { out.number(n); }), json_text(Json(n)));
  }
  EXPECT_EQ(written([](JsonWriter& out) { out.boolean(true); }), "true");
  EXPECT_EQ(written([](JsonWriter& out) { out.boolean(false); }), "false");
  EXPECT_EQ(written([](JsonWriter& out) { out.null(); }), "null");
}

TEST(JsonWriter, CommasAndNestingMatchTheTree) {
  JsonWriter out;
  out.begin_array();
  out.begin_object().end_object();
  out.begin_array().end_array();
  out.begin_object();
  out.key("list").begin_array().number(1).boolean(true).null().string("x").end_array();
  out.key("inner").begin_object().key("k\"ey").string("v").end_object();
  out.key("last").number(-2);
  out.end_object();
  out.boolean(false);
  out.end_array();
  Json tree = Json::array({Json::object(), Json::array(),
                           Json{{"list", {1, true, nullptr, "x"}}, {"inner", {{"k\"ey", "v"}}}, {"last", -2}}, false});
  EXPECT_EQ(std::move(out).finish().text, json_text(tree));
}

TEST(JsonWriter, LongTextsGrowTheBufferWithoutChangingIt) {
  // Well past the size where the buffer asks for huge pages.
  std::string body;
  while (body.size() < (9u << 20)) body += "line \"one\"\n\xe2\x82\xac\xff ";
  JsonWriter out;
  out.begin_array();
  for (int i = 0; i < 3; ++i) out.string(body);
  out.end_array();
  EXPECT_EQ(std::move(out).finish().text, json_text(Json::array({body, body, body})));
}

}  // namespace
}  // namespace quorvale
