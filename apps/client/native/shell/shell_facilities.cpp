#include "shell/shell_facilities.hpp"

#include <cstdlib>

#include "shell/file_dialog.hpp"

namespace quorvale::shell {
namespace {

Error invalid_args(const std::string& key, const std::string& name, const std::string& error) {
  return fail("invalid args `" + key + "` for command `" + name + "`: " + error);
}

Result<FileDialogOptions> read_dialog_options(const Json& args) {
  FileDialogOptions options;
  auto it = args.find("options");
  if (it == args.end() || it->is_null()) return options;
  std::optional<bool> multiple;
  std::optional<bool> directory;
  auto read = RecordReader(*it)
                  .field_or_default("multiple", multiple)
                  .field_or_default("directory", directory)
                  .field_or_default("title", options.title)
                  .finish(0);
  if (!read) return invalid_args("options", "plugin:dialog|open", read.error().message);
  options.multiple = multiple.value_or(false);
  options.directory = directory.value_or(false);
  return options;
}

// Paths as the caller expects them: an array when several may be chosen,
// else the single path.
Json dialog_answer(const std::optional<std::vector<std::string>>& chosen, bool multiple) {
  if (!chosen || chosen->empty()) return nullptr;
  if (multiple) return *chosen;
  return chosen->front();
}

}  // namespace

bool ShellFacilities::is_facility(const std::string& name) { return name.starts_with("plugin:"); }

Result<Json> ShellFacilities::call(const std::string& name, const Json& args) {
  if (name == "plugin:dialog|open") return open_dialog(args);
  // Desktop notifications need no separate grant on this platform; the page's
  // own notification permission still applies.
  if (name == "plugin:notification|is_permission_granted") return Json(true);
  if (name == "plugin:process|exit") return exit_process(args);
  if (name == "plugin:process|restart") {
    control_.request_restart();
    return Json(nullptr);
  }
  if (name == "plugin:resources|close") {
    auto rid = args.find("rid");
    if (rid == args.end()) return invalid_args("rid", name, "command " + name + " missing required key rid");
    auto decoded = decode_json<std::uint32_t>(*rid);
    if (!decoded) return invalid_args("rid", name, decoded.error().message);
    // No facility hands out resources yet, so every id is unknown.
    return fail("resource id " + std::to_string(decoded.value()) + " is invalid");
  }
  return fail("Command " + name + " not found");
}

Result<Json> ShellFacilities::open_dialog(const Json& args) {
  auto options = read_dialog_options(args);
  if (!options) return options.take_error();
  // Tests preset the user's answer: a JSON array of paths, or null.
  if (const char* preset = std::getenv("QUORVALE_TEST_DIALOG_ANSWER")) {
    Json answer = Json::parse(preset, nullptr, false);
    if (answer.is_null()) return Json(nullptr);
    auto paths = decode_json<std::vector<std::string>>(answer);
    if (!paths) return fail("invalid QUORVALE_TEST_DIALOG_ANSWER: " + paths.error().message);
    return dialog_answer(paths.value(), options->multiple);
  }
  auto chosen = choose_files(*options);
  if (!chosen) return chosen.take_error();
  return dialog_answer(chosen.value(), options->multiple);
}

Result<Json> ShellFacilities::exit_process(const Json& args) {
  std::int32_t code = 0;
  if (auto it = args.find("code"); it != args.end() && !it->is_null()) {
    auto decoded = decode_json<std::int32_t>(*it);
    if (!decoded) return invalid_args("code", "plugin:process|exit", decoded.error().message);
    code = decoded.value();
  }
  control_.request_exit(code);
  return Json(nullptr);
}

}  // namespace quorvale::shell
