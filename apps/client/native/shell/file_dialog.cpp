/*
 * Gets file paths from a modal GTK 3 dialog, or from an environment preset that stands in for the
 * user. SystemFileChooser::choose looks at the preset first and otherwise calls choose_files,
 * which starts GTK, runs the dialog and collects the names. A cancel is a success without paths,
 * while a missing display is an error.
 */
#include "shell/file_dialog.hpp"

#include <gtk/gtk.h>

#include <cstdlib>

#include "bridge/json_decode.hpp"

namespace quorvale::shell {
namespace {

bool gtk_ready() {
  // The first outcome is kept, so after one failed start later calls fail too, even if a display
  // has appeared since.
  static bool ready = gtk_init_check(nullptr, nullptr);
  return ready;
}

// Lets GTK take the closed dialog off the screen before the caller goes on.
void drain_events() {
  while (gtk_events_pending()) gtk_main_iteration();
}

}  // namespace

Result<ChosenPaths> choose_files(const FileDialogOptions& options) {
  if (!gtk_ready()) return fail("file dialog unavailable: no display");
  GtkFileChooserAction action =
      options.directory ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER : GTK_FILE_CHOOSER_ACTION_OPEN;
  const char* title = options.title ? options.title->c_str() : (options.directory ? "Open Folder" : "Open File");
  GtkWidget* dialog = gtk_file_chooser_dialog_new(title, nullptr, action, "_Cancel", GTK_RESPONSE_CANCEL, "_Open",
                                                  GTK_RESPONSE_ACCEPT, nullptr);
  gtk_file_chooser_set_select_multiple(GTK_FILE_CHOOSER(dialog), options.multiple);
  gtk_window_set_keep_above(GTK_WINDOW(dialog), TRUE);

  ChosenPaths chosen;
  if (gtk_dialog_run(GTK_DIALOG(dialog)) == GTK_RESPONSE_ACCEPT) {
    // Accepting creates the list before reading names, so it stays distinct from a cancel even
    // when empty.
    chosen.emplace();
    GSList* names = gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(dialog));
    for (GSList* item = names; item; item = item->next) {
      // GTK hands over each name: it is copied, then freed, and the list's nodes go last.
      chosen->emplace_back(static_cast<char*>(item->data));
      g_free(item->data);
    }
    g_slist_free(names);
  }
  gtk_widget_destroy(dialog);
  drain_events();
  return chosen;
}

Result<ChosenPaths> SystemFileChooser::choose(const FileDialogOptions& options) {
  if (const char* preset = std::getenv("QUORVALE_TEST_DIALOG_ANSWER")) {
    Json answer = Json::parse(preset, nullptr, false);
    // Broken JSON parses to a discarded value, which is not null, so it does not pass for a
    // cancel.
    if (answer.is_null()) return ChosenPaths();
    auto paths = decode_json<std::vector<std::string>>(answer);
    if (!paths) return fail("invalid QUORVALE_TEST_DIALOG_ANSWER: " + paths.error().message);
    return ChosenPaths(std::move(paths).value());
  }
  return choose_files(options);
}

}  // namespace quorvale::shell
