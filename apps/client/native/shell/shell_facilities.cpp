#include "shell/shell_facilities.hpp"

#include <cstdint>
#include <optional>
#include <string>

#include "bridge/command_table.hpp"
#include "shell/file_dialog.hpp"

namespace quorvale {

template <>
struct JsonDecoder<shell::FileDialogOptions> {
  static Result<shell::FileDialogOptions> decode(const Json& value) {
    shell::FileDialogOptions options;
    return RecordReader(value)
        .field_or_default("multiple", options.multiple)
        .field_or_default("directory", options.directory)
        .field_or_default("title", options.title)
        .finish(std::move(options));
  }
};

namespace shell {
namespace {

// Paths as the caller expects them: an array when several may be chosen,
// else the single path.
Json dialog_answer(const ChosenPaths& chosen, bool multiple) {
  if (!chosen || chosen->empty()) return nullptr;
  if (multiple) return *chosen;
  return chosen->front();
}

Result<Json> open_dialog(FileChooser& chooser, std::optional<FileDialogOptions> given) {
  FileDialogOptions options = given.value_or(FileDialogOptions{});
  auto chosen = chooser.choose(options);
  if (!chosen) return chosen.take_error();
  return dialog_answer(chosen.value(), options.multiple);
}

// Desktop notifications need no separate grant on this platform; the page's
// own notification permission still applies.
Result<Json> is_notification_permission_granted() { return Json(true); }

Result<Json> exit_process(ShellControl& control, std::optional<std::int32_t> code) {
  control.request_exit(code.value_or(0));
  return Json(nullptr);
}

Result<Json> restart_process(ShellControl& control) {
  control.request_restart();
  return Json(nullptr);
}

// No facility hands out resources yet, so every id is unknown.
Result<Json> close_resource(std::uint32_t rid) { return fail("resource id " + std::to_string(rid) + " is invalid"); }

}  // namespace

void register_shell_facilities(CommandTable& table) {
  table.add("plugin:dialog|open", {"chooser", "options"}, &open_dialog);
  table.add("plugin:notification|is_permission_granted", {}, &is_notification_permission_granted);
  table.add("plugin:process|exit", {"control", "code"}, &exit_process);
  table.add("plugin:process|restart", {"control"}, &restart_process);
  table.add("plugin:resources|close", {"rid"}, &close_resource);
}

}  // namespace shell
}  // namespace quorvale
