/*
 * Drives the shell facilities through `serve_call`, with a table that also holds the file
 * commands, and checks the answers and error texts a caller gets. The fixture registers the
 * commands but lends no state; a test lends the chooser or control double its calls need and holds
 * the loan in a local. The doubles record what reached them, so a test can also tell that a
 * refused call did not get to the shell.
 */
#include "shell/shell_facilities.hpp"

#include <gtest/gtest.h>

#include <stdexcept>

#include "bridge/call.hpp"
#include "bridge/command_table.hpp"
#include "files/commands.hpp"
#include "shell/file_dialog.hpp"
#include "shell/recording_control.hpp"

namespace quorvale::shell {
namespace {

// Answers in the user's place and keeps what it was asked.
class AnsweringChooser : public FileChooser {
 public:
  // Records the request before the fault check, so a call that ends in the exception still appears
  // in `asked`.
  Result<ChosenPaths> choose(const FileDialogOptions& options) override {
    asked.push_back(options);
    if (fault) throw std::runtime_error("chooser crashed");
    return answer;
  }
  ChosenPaths answer;
  bool fault = false;
  std::vector<FileDialogOptions> asked;
};

// The facilities in one table with ordinary commands (the file commands),
// served the way every transport serves a call.
class ShellFacilitiesTest : public ::testing::Test {
 protected:
  ShellFacilitiesTest() {
    register_shell_facilities(table_);
    register_file_commands(table_);
  }
  Result<Json> call(const std::string& name, const Json& args = Json::object()) {
    return as_tree(serve_call(table_, state_, name, args));
  }

  CommandTable table_;
  StateRegistry state_;
  AnsweringChooser chooser_;
  RecordingControl control_;
};

TEST_F(ShellFacilitiesTest, WrongArgumentsGetTheSameErrorFormAsAnyCommand) {
  // Both states are lent so that no case can fail for want of state.
  auto chooser_loan = state_.lend<FileChooser>(chooser_);
  auto control_loan = state_.lend<ShellControl>(control_);
  struct Case {
    const char* command;
    Json args;
    const char* expected;
  };
  // The cases cover a wrong field inside `options`, a wrong whole argument, a missing required key
  // and an unknown command. `code` given as "3" is refused rather than converted, and `rid` is
  // required because its parameter is not optional.
  const Case cases[] = {
      {"plugin:dialog|open",
       {{"options", {{"multiple", "yes"}}}},
       "invalid args `options` for command `plugin:dialog|open`: field `multiple`: invalid type: string, expected a "
       "boolean"},
      {"plugin:dialog|open",
       {{"options", 7}},
       "invalid args `options` for command `plugin:dialog|open`: invalid type: integer `7`, expected a map"},
      {"plugin:process|exit",
       {{"code", "3"}},
       "invalid args `code` for command `plugin:process|exit`: invalid type: string, expected i32"},
      {"plugin:resources|close", Json::object(),
       "invalid args `rid` for command `plugin:resources|close`: command plugin:resources|close missing required key "
       "rid"},
      {"list_directory",
       {{"path", 1}},
       "invalid args `path` for command `list_directory`: invalid type: integer `1`, expected a string"},
      {"read_file_chunk",
       {{"path", "/x"}, {"offset", 0}},
       "invalid args `length` for command `read_file_chunk`: command read_file_chunk missing required key length"},
      {"plugin:nothing|here", Json::object(), "Command plugin:nothing|here not found"},
  };
  for (const auto& c : cases) {
    auto result = call(c.command, c.args);
    ASSERT_FALSE(result.ok()) << c.command;
    EXPECT_EQ(result.error().message, c.expected) << c.command;
  }
  // Arguments are decoded before the handler runs, so the refusals above must have left both
  // doubles untouched.
  EXPECT_TRUE(chooser_.asked.empty());
  EXPECT_FALSE(control_.exit_code);
}

TEST_F(ShellFacilitiesTest, WithoutTheShellsStateTheyAnswerLikeAnyCommandWithoutItsState) {
  // `code` may be left out, so calling exit without arguments leaves the missing `control` as the
  // only error.
  for (const char* facility : {"plugin:process|exit", "plugin:process|restart"}) {
    auto result = call(facility);
    ASSERT_FALSE(result.ok()) << facility;
    EXPECT_EQ(result.error().message, std::string("state not managed for field `control` on command `") + facility +
                                          "`. You must call `.manage()` before using this command");
  }
  EXPECT_EQ(call("plugin:dialog|open").error().message,
            "state not managed for field `chooser` on command `plugin:dialog|open`. You must call `.manage()` before "
            "using this command");
}

TEST_F(ShellFacilitiesTest, DialogAnswersWhatTheUserChoseInTheShapeAsked) {
  auto loan = state_.lend<FileChooser>(chooser_);
  struct Case {
    const char* what;
    ChosenPaths chosen;
    Json options;
    Json expected;
  };
  // With /a and /b chosen, `multiple` gives the whole array, and without it only the front path
  // /a. Null `options` fall back to the defaults, so a single path comes back. A cancelled dialog
  // and an empty choice both answer null, even when an array was asked for.
  const Case cases[] = {
      {"several allowed", std::vector<std::string>{"/a", "/b"}, {{"multiple", true}}, {"/a", "/b"}},
      {"one allowed", std::vector<std::string>{"/a", "/b"}, Json::object(), "/a"},
      {"no options", std::vector<std::string>{"/a"}, nullptr, "/a"},
      {"cancelled", std::nullopt, {{"multiple", true}}, nullptr},
      {"nothing chosen", std::vector<std::string>{}, {{"multiple", true}}, nullptr},
  };
  for (const auto& c : cases) {
    chooser_.answer = c.chosen;
    auto result = call("plugin:dialog|open", {{"options", c.options}});
    ASSERT_TRUE(result.ok()) << c.what << ": " << result.error().message;
    EXPECT_EQ(result.value(), c.expected) << c.what;
  }

  // A null `multiple` counts as left out and keeps its default of false. The chooser still holds
  // the empty choice of the last case, so only success is checked here and the decoded options are
  // read from `asked`.
  EXPECT_TRUE(call("plugin:dialog|open",
                   {{"options", {{"directory", true}, {"title", "Pick a folder"}, {"multiple", nullptr}}}})
                  .ok());
  ASSERT_FALSE(chooser_.asked.empty());
  EXPECT_TRUE(chooser_.asked.back().directory);
  EXPECT_FALSE(chooser_.asked.back().multiple);
  EXPECT_EQ(chooser_.asked.back().title, "Pick a folder");
}

TEST_F(ShellFacilitiesTest, AFaultInsideAFacilityTakesThePanicPath) {
  auto loan = state_.lend<FileChooser>(chooser_);
  // `open_dialog` does not catch the exception, so the serving code turns it into an error that
  // names the command; the text "chooser crashed" is not passed on.
  chooser_.fault = true;
  auto result = call("plugin:dialog|open");
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error().message, "command plugin:dialog|open panicked");
}

TEST_F(ShellFacilitiesTest, ProcessRequestsReachTheShellAndOtherCallsAnswerDirectly) {
  auto loan = state_.lend<ShellControl>(control_);
  // A null code becomes 0 through `value_or`, while -2 is handed on unchanged.
  EXPECT_EQ(call("plugin:process|exit", {{"code", nullptr}}).value(), nullptr);
  EXPECT_EQ(control_.exit_code, 0);
  EXPECT_EQ(call("plugin:process|exit", {{"code", -2}}).value(), nullptr);
  EXPECT_EQ(control_.exit_code, -2);
  EXPECT_EQ(call("plugin:process|restart").value(), nullptr);
  EXPECT_TRUE(control_.restarted);
  EXPECT_EQ(call("plugin:resources|close", {{"rid", 4}}).error().message, "resource id 4 is invalid");
  EXPECT_EQ(call("plugin:notification|is_permission_granted").value(), true);
}

}  // namespace
}  // namespace quorvale::shell
