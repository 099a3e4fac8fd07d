/*
 * Registers one value twice, as a Json tree and as text from JsonWriter, and checks that callers
 * cannot tell the two apart. One test compares whole answer lines from answer_line(), the other
 * goes through serve_call() and as_tree(). A third command fails, to show that errors pass both
 * ways.
 */
#include "bridge/line_transport.hpp"

#include <gtest/gtest.h>

#include "bridge/call.hpp"
#include "bridge/json_writer.hpp"

namespace quorvale {
namespace {

// One value with every kind of item, including a string no tree could dump
// strictly (a byte that is not UTF-8).
const Json kValue =
    Json::array({Json{{"body", "a \"quoted\"\nline \xff"}, {"n", -3}, {"seen", true}, {"none", nullptr}}});

Result<Json> value_as_tree() { return kValue; }

// Writes kValue by hand. Keys must stay in the same order as there, because the lines are compared
// as text.
Result<RawJson> value_as_text() {
  JsonWriter out;
  out.begin_array().begin_object();
  out.key("body").string("a \"quoted\"\nline \xff");
  out.key("n").number(-3);
  out.key("seen").boolean(true);
  out.key("none").null();
  out.end_object().end_array();
  return std::move(out).finish();
}

Result<RawJson> failing_text() { return fail("no rows today"); }

class LineTransportTest : public ::testing::Test {
 protected:
  LineTransportTest() {
    table.add("tree", {}, &value_as_tree);
    table.add("text", {}, &value_as_text);
    table.add("failing_text", {}, &failing_text);
  }
  // The id field brings its own trailing comma, so an empty string leaves the id out and the
  // answer carries null.
  std::string answer(const std::string& id_field, const char* command) {
    return answer_line(table, state, "{" + id_field + R"("cmd":")" + command + R"("})");
  }
  StateRegistry state;
  CommandTable table;
};

TEST_F(LineTransportTest, TextAnswersGiveTheSameLineAsTrees) {
  for (const char* id : {R"("id":7,)", R"("id":"a\"b",)", R"("id":{"n":[1]},)", ""}) {
    std::string line = answer(id, "text");
    EXPECT_EQ(line, answer(id, "tree")) << id;
    auto parsed = Json::parse(line);
    // The expected value is printed and parsed again because printing replaces the \xff byte;
    // kValue itself would not compare equal.
    EXPECT_EQ(parsed.at("ok"), Json::parse(json_text(kValue))) << id;
    EXPECT_EQ(parsed.begin().key(), "id");
  }
  EXPECT_EQ(answer(R"("id":3,)", "failing_text"), R"({"id":3,"error":"no rows today"})");
}

TEST_F(LineTransportTest, InProcessCallersReadTextAnswersAsTrees) {
  auto tree = as_tree(serve_call(table, state, "text", Json::object()));
  ASSERT_TRUE(tree.ok());
  EXPECT_EQ(*tree, Json::parse(json_text(kValue)));
  EXPECT_EQ(as_tree(serve_call(table, state, "failing_text", Json::object())).error().message, "no rows today");
}

}  // namespace
}  // namespace quorvale
