/*
 * Drives the real GTK chooser on a virtual X display, with timers playing the user. choose_files
 * blocks in the dialog's own loop, so the test queues a timer first and that loop fires it. The
 * callbacks look up the open dialog among GTK's top-level windows and answer it, once with a file
 * and once with a cancel.
 */
#include "shell/file_dialog.hpp"

#include <gtk/gtk.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "testing/temp_dir.hpp"

namespace quorvale::shell {
namespace {

// A private X server for the chooser, ended with the test.
class VirtualDisplay {
 public:
  VirtualDisplay() {
    // The number comes from the process id, so parallel runs rarely meet: process 1234 gives 200 +
    // 34, display ":234".
    std::string name = ":" + std::to_string(200 + getpid() % 50);
    pid_ = fork();
    if (pid_ == 0) {
      execl("/usr/bin/Xvfb", "Xvfb", name.c_str(), "-screen", "0", "800x600x24", "-nolisten", "tcp",
            static_cast<char*>(nullptr));
      _exit(127);
    }
    std::filesystem::path socket = "/tmp/.X11-unix/X" + name.substr(1);
    // The socket file shows that the server is up; the wait ends after at most 200 x 50 ms, or 10
    // seconds.
    for (int i = 0; i < 200 && !std::filesystem::exists(socket); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    // Must be set before the first choose_files call, because GTK is started only once and reads
    // the display then.
    setenv("DISPLAY", name.c_str(), 1);
  }
  ~VirtualDisplay() {
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
  }

 private:
  pid_t pid_ = -1;
};

GtkFileChooser* open_chooser() {
  GList* windows = gtk_window_list_toplevels();
  GtkFileChooser* found = nullptr;
  for (GList* item = windows; item; item = item->next) {
    if (GTK_IS_FILE_CHOOSER_DIALOG(item->data)) found = GTK_FILE_CHOOSER(item->data);
  }
  // Only the list belongs to the caller; the windows stay with GTK.
  g_list_free(windows);
  return found;
}

std::filesystem::path chosen_file;

// What a user does: pick a file, then press Open.
gboolean pick_file(gpointer) {
  GtkFileChooser* chooser = open_chooser();
  // No dialog yet: keep the timer and look again 200 ms later.
  if (!chooser) return G_SOURCE_CONTINUE;
  gtk_file_chooser_select_filename(chooser, chosen_file.c_str());
  // The chooser loads the folder in the background, so Open is pressed a little later, once the
  // selection has had time to settle.
  g_timeout_add(
      300,
      [](gpointer) -> gboolean {
        if (GtkFileChooser* open = open_chooser()) gtk_dialog_response(GTK_DIALOG(open), GTK_RESPONSE_ACCEPT);
        return G_SOURCE_REMOVE;
      },
      nullptr);
  return G_SOURCE_REMOVE;
}

gboolean cancel(gpointer) {
  GtkFileChooser* chooser = open_chooser();
  if (!chooser) return G_SOURCE_CONTINUE;
  gtk_dialog_response(GTK_DIALOG(chooser), GTK_RESPONSE_CANCEL);
  return G_SOURCE_REMOVE;
}

TEST(FileDialog, ReturnsWhatTheUserChoseOrNothingOnCancel) {
  if (!std::filesystem::exists("/usr/bin/Xvfb")) GTEST_SKIP() << "no Xvfb";
  VirtualDisplay display;
  testing::TempDir dir;
  chosen_file = dir.path() / "notes.txt";
  std::ofstream(chosen_file) << "hello";

  g_timeout_add(200, pick_file, nullptr);
  auto picked = choose_files({.multiple = true});
  ASSERT_TRUE(picked.ok()) << picked.error().message;
  ASSERT_TRUE(picked.value().has_value());
  EXPECT_EQ(*picked.value(), std::vector<std::string>{chosen_file.string()});

  g_timeout_add(200, cancel, nullptr);
  auto cancelled = choose_files({});
  ASSERT_TRUE(cancelled.ok());
  EXPECT_FALSE(cancelled.value().has_value());
}

}  // namespace
}  // namespace quorvale::shell
