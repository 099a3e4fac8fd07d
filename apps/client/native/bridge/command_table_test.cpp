/*
 * Checks how the command table decodes arguments, supplies state and words its errors. One
 * command, probe, echoes its decoded arguments; the other, needs_db, needs a Store and counts its
 * calls in it. The registry starts empty in each test, so a test that wants the state has to
 * manage or lend a Store before it dispatches. Error texts are compared whole except in the last
 * state test, which checks only the start.
 */
#include "bridge/command_table.hpp"

#include <gtest/gtest.h>

namespace quorvale {
namespace {

// Echoes what the decoder produced, so each case shows what a caller gets.
Result<Json> probe(std::string text, std::int32_t small, std::uint64_t big, std::optional<std::int64_t> maybe,
                   std::vector<std::uint8_t> bytes) {
  // An absent optional is echoed as null, and the bytes come back as a JSON array of numbers.
  return Json{
      {"text", text}, {"small", small}, {"big", big}, {"maybe", maybe ? Json(*maybe) : Json()}, {"bytes", bytes}};
}

// Any state a host manages (the database, the identity), found by its type.
struct Store {
  int calls = 0;
};

// The string has no name because its value is unused, yet it must still decode before the command
// runs. The answer is the count after this call, so 1 the first time.
Result<Json> needs_db(Store& store, std::string) { return Json(++store.calls); }

struct ArgCase {
  const char* what;
  Json args;
  const char* expected_error;  // null: the call succeeds
};

class CommandTableTest : public ::testing::Test {
 protected:
  CommandTableTest() {
    table.add("probe", {"text", "small", "big", "maybe", "bytes"}, &probe);
    table.add("needs_db", {"state", "path"}, &needs_db);
  }
  StateRegistry host;  // no state registered
  CommandTable table;
};

// Leaves out "maybe", so the plain case also covers an optional argument that is absent.
Json good_args() { return Json{{"text", "hi"}, {"small", 1}, {"big", 2}, {"bytes", Json::array({0, 255})}}; }

// Works on its own copy of the arguments, adding the key or replacing its value, so calls can be
// nested to change several keys.
Json with(Json args, const char* key, Json value) {
  args[key] = std::move(value);
  return args;
}

Json without(Json args, const char* key) {
  args.erase(key);
  return args;
}

TEST_F(CommandTableTest, DecodesArgumentsOrAnswersWithTheFixedForms) {
  // 2147483648 is one more than an i32 holds, and 256 one more than a byte. The case with the
  // string "secret" expects a message that leaves the contents out. In the last case both "small"
  // and "text" are wrong, and "text" is reported because probe declares it first.
  const ArgCase cases[] = {
      {"all good", good_args(), nullptr},
      {"extra key ignored", with(good_args(), "editedAt", 5), nullptr},
      {"optional null is none", with(good_args(), "maybe", nullptr), nullptr},
      {"optional given", with(good_args(), "maybe", -7), nullptr},
      {"missing key", without(good_args(), "text"),
       "invalid args `text` for command `probe`: command probe missing required key text"},
      {"wrong type", with(good_args(), "text", 5),
       "invalid args `text` for command `probe`: invalid type: integer `5`, expected a string"},
      {"null for a required value", with(good_args(), "small", nullptr),
       "invalid args `small` for command `probe`: invalid type: null, expected i32"},
      {"i32 out of range", with(good_args(), "small", 2147483648LL),
       "invalid args `small` for command `probe`: invalid value: integer `2147483648`, expected i32"},
      {"negative u64", with(good_args(), "big", -1),
       "invalid args `big` for command `probe`: invalid value: integer `-1`, expected u64"},
      {"fraction for an integer", with(good_args(), "big", 1.5),
       "invalid args `big` for command `probe`: invalid type: floating point `1.5`, expected u64"},
      {"byte out of range", with(good_args(), "bytes", Json::array({256})),
       "invalid args `bytes` for command `probe`: invalid value: integer `256`, expected u8"},
      {"string for a byte array", with(good_args(), "bytes", "secret"),
       "invalid args `bytes` for command `probe`: invalid type: string, expected a sequence"},
      {"first failing parameter decides", with(with(good_args(), "small", "x"), "text", 1),
       "invalid args `text` for command `probe`: invalid type: integer `1`, expected a string"},
  };
  for (const auto& c : cases) {
    auto result = table.dispatch(host, "probe", c.args);
    if (c.expected_error) {
      ASSERT_FALSE(result.ok()) << c.what;
      EXPECT_EQ(result.error().message, c.expected_error) << c.what;
    } else {
      // The conditional reads the error only when there is one, as the message is built from the
      // result itself.
      EXPECT_TRUE(result.ok()) << c.what << ": " << (result.ok() ? "" : result.error().message);
    }
  }
}

TEST_F(CommandTableTest, UnknownCommandIsNotFound) {
  auto result = table.dispatch(host, "no_such_command", Json::object());
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error().message, "Command no_such_command not found");
}

TEST_F(CommandTableTest, MissingStateIsNamedBeforeArguments) {
  // Both the state and "path" are missing here. The state is declared first, so its error is the
  // one returned.
  auto result = table.dispatch(host, "needs_db", Json::object());
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error().message,
            "state not managed for field `state` on command `needs_db`. You must call `.manage()` before using this "
            "command");
}

TEST_F(CommandTableTest, ManagedStateReachesTheCommandByItsType) {
  // The reference is to the registry's own object, which lets the test see the command's changes
  // through store.calls.
  Store& store = host.manage<Store>();
  EXPECT_EQ(as_tree(table.dispatch(host, "needs_db", Json{{"path", "a"}})).value(), 1);
  EXPECT_EQ(as_tree(table.dispatch(host, "needs_db", Json{{"path", "b"}})).value(), 2);
  EXPECT_EQ(store.calls, 2);
  // Now that the state is found, filling goes on to the next parameter and "path" is reported.
  auto missing_argument = table.dispatch(host, "needs_db", Json::object());
  ASSERT_FALSE(missing_argument.ok());
  EXPECT_EQ(missing_argument.error().message,
            "invalid args `path` for command `needs_db`: command needs_db missing required key path");
}

TEST_F(CommandTableTest, LentStateIsGoneWhenTheLoanEnds) {
  Store outside;
  {
    // The loan needs a name to last until the closing brace; the dispatch after the block must no
    // longer find the Store.
    auto loan = host.lend<Store>(outside);
    EXPECT_TRUE(table.dispatch(host, "needs_db", Json{{"path", "a"}}).ok());
  }
  // The one call inside the block counted in the caller's object, not in a copy.
  EXPECT_EQ(outside.calls, 1);
  auto after = table.dispatch(host, "needs_db", Json{{"path", "a"}});
  ASSERT_FALSE(after.ok());
  // rfind from position 0 can match only at the start, so 0 means the message begins with this
  // text.
  EXPECT_EQ(after.error().message.rfind("state not managed for field `state` on command `needs_db`", 0), 0u);
}

TEST_F(CommandTableTest, DecodedValuesReachTheCommand) {
  // This is the largest u64. It fits neither an int64 nor a double exactly, so a detour through
  // either would change the number.
  auto result = as_tree(table.dispatch(host, "probe", with(good_args(), "big", 18446744073709551615ULL)));
  ASSERT_TRUE(result.ok());
  EXPECT_EQ(result.value()["big"].get<std::uint64_t>(), 18446744073709551615ULL);
  EXPECT_EQ(result.value()["bytes"], Json::array({0, 255}));
  EXPECT_TRUE(result.value()["maybe"].is_null());
}

}  // namespace
}  // namespace quorvale
