/*
 * Starts Chromium as a child process and follows it until it ends. Opening prepares the profile
 * and the launch file, then forks; from then on SIGCHLD, delivered through the event loop, tells
 * when the browser is gone. The process id is the shared state: it is positive while a child is
 * still to be collected and -1 afterwards, which makes closing twice harmless. Callbacks capture
 * the window itself, so it must stay at one address while a wait is pending.
 */
#include "shell/chromium_app_window.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

#include "core/diagnostics.hpp"
#include "shell/notification_grant.hpp"

namespace quorvale::shell {
namespace {

// How long the browser may take to end after SIGTERM before it is killed.
constexpr auto kCloseGrace = std::chrono::seconds(5);
// The page gets 768 x 600; Chromium draws its own title bar for app windows
// inside the size it is given (56 px, measured on Debian's Chromium).
constexpr int kPageWidth = 768;
constexpr int kPageHeight = 600;
// Added to the page height, so the window is asked for at 768 x 656.
constexpr int kAppFrameHeight = 56;

std::string chromium_binary() {
  const char* configured = std::getenv("QUORVALE_CHROMIUM");
  // A variable that is set but empty counts as not set.
  return configured && *configured ? configured : "/usr/bin/chromium";
}

// A file URL for any path: data directories may hold spaces, '#' or '%'.
std::string file_url(const std::filesystem::path& path) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string url = "file://";
  // Works on bytes, unsigned so that the shift below yields an index from 0 to 15. A space (0x20)
  // becomes "%20", and a UTF-8 letter becomes one escape for each of its bytes.
  for (unsigned char c : path.string()) {
    if (std::isalnum(c) || c == '/' || c == '-' || c == '.' || c == '_' || c == '~') {
      url += static_cast<char>(c);
    } else {
      url += '%';
      url += kDigits[c >> 4];
      url += kDigits[c & 0xF];
    }
  }
  return url;
}

std::vector<std::string> chromium_arguments(const std::filesystem::path& profile,
                                            const std::filesystem::path& handoff) {
  std::vector<std::string> args = {
      chromium_binary(),
      "--app=" + file_url(handoff),
      "--user-data-dir=" + profile.string(),
      "--window-size=" + std::to_string(kPageWidth) + "," + std::to_string(kPageHeight + kAppFrameHeight),
      "--class=quorvale",
      "--no-first-run",
      "--no-default-browser-check",
      "--disable-background-networking",
      "--disable-component-update",
      "--disable-sync",
      "--disable-default-apps",
      "--password-store=basic",
  };
  // Chromium refuses to start as root without this.
  if (geteuid() == 0) args.emplace_back("--no-sandbox");
  if (const char* extra = std::getenv("QUORVALE_CHROMIUM_FLAGS")) {
    // Splits on whitespace with no regard for quotes, so a single flag cannot contain a space.
    std::istringstream words(extra);
    for (std::string word; words >> word;) args.push_back(word);
  }
  return args;
}

// The launch address never goes on the command line, where any local user
// could read it: the window opens a private file that forwards to it.
Status write_handoff(const std::filesystem::path& file, const std::string& launch_url) {
  int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return fail("failed to write the window's launch file");
  std::string page =
      "<!doctype html><meta charset=\"utf-8\"><title>quorvale</title>"
      "<meta http-equiv=\"refresh\" content=\"0;url=" +
      launch_url + "\">";
  // A short write counts as a failure, since half a page would not forward anywhere.
  bool written = ::write(fd, page.data(), page.size()) == static_cast<ssize_t>(page.size());
  ::close(fd);
  return written ? Status() : fail("failed to write the window's launch file");
}

}  // namespace

ChromiumAppWindow::ChromiumAppWindow(boost::asio::io_context& io, std::filesystem::path profile_dir)
    : child_signals_(io, SIGCHLD), profile_dir_(std::move(profile_dir)), handoff_file_(profile_dir_ / "launch.html") {}

ChromiumAppWindow::~ChromiumAppWindow() { close(); }

Status ChromiumAppWindow::open(const std::string& origin, const std::string& launch_url,
                               std::function<void()> on_closed) {
  std::error_code error;
  std::filesystem::create_directories(profile_dir_, error);
  if (error) return fail("failed to create the window profile: " + error.message());
  ::chmod(profile_dir_.c_str(), 0700);
  if (auto written = write_handoff(handoff_file_, launch_url); !written) return written;
  // Best effort: without the grant the page asks for permission itself.
  if (auto granted = grant_notifications(profile_dir_, origin); !granted) {
    diagnostics() << "[shell] notification grant not written: " << granted.error().message << std::endl;
  }

  auto args = chromium_arguments(profile_dir_, handoff_file_);
  // The pointers refer into the argument strings, which must stay unchanged until execv. Building
  // the list before the fork leaves the child with plain system calls only.
  std::vector<char*> argv;
  for (auto& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);

  on_closed_ = std::move(on_closed);
  // The signal set has been registered since construction, so a child that exits at once is still
  // noticed when the loop runs.
  watch_child();
  pid_t parent = getpid();
  pid_ = fork();
  if (pid_ < 0) return fail("failed to start the window");
  if (pid_ == 0) {
    // Parent and child both set the group, because either may run first and signals to -pid_ need
    // the group to exist.
    setpgid(0, 0);
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    // If the host died before prctl took effect, no death signal would come; the changed parent id
    // reveals that case.
    if (getppid() != parent) _exit(1);
    int null = ::open("/dev/null", O_RDWR);
    dup2(null, STDIN_FILENO);
    dup2(null, STDOUT_FILENO);
    dup2(null, STDERR_FILENO);
    execv(argv[0], argv.data());
    // Reached only when execv failed. The parent learns of it as a closed window through
    // on_closed, not from the result of open().
    _exit(127);
  }
  setpgid(pid_, pid_);
  return {};
}

void ChromiumAppWindow::launch_used() {
  // Called after an accepted launch and again on closing; a file already gone is no error.
  std::error_code ignored;
  std::filesystem::remove(handoff_file_, ignored);
}

void ChromiumAppWindow::watch_child() {
  child_signals_.async_wait([this](const boost::system::error_code& error, int) {
    // A cancelled wait ends here without touching the object.
    if (error) return;
    if (reap(false)) {
      if (on_closed_) on_closed_();
      return;
    }
    // SIGCHLD may have come for another child of the process, so the wait is renewed until our own
    // is collected.
    watch_child();
  });
}

bool ChromiumAppWindow::reap(bool wait) {
  if (pid_ <= 0) return true;
  int status = 0;
  // With WNOHANG the result is 0 while the browser still runs. ECHILD means there is no such child
  // left to collect, which counts as ended too.
  pid_t done = waitpid(pid_, &status, wait ? 0 : WNOHANG);
  if (done == pid_ || (done < 0 && errno == ECHILD)) {
    // Helpers of the browser may outlive it briefly; they belong to its group.
    ::kill(-pid_, SIGTERM);
    pid_ = -1;
    return true;
  }
  return false;
}

void ChromiumAppWindow::close() {
  boost::system::error_code ignored;
  // Cancelled first, so an end we cause ourselves is not reported as the user closing the window.
  child_signals_.cancel(ignored);
  launch_used();
  if (pid_ <= 0) return;
  ::kill(-pid_, SIGTERM);
  auto deadline = std::chrono::steady_clock::now() + kCloseGrace;
  // Polls every 50 ms for up to 5 seconds; a successful reap sets the id to -1, which skips the
  // kill below.
  while (!reap(false) && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  if (pid_ > 0) {
    ::kill(-pid_, SIGKILL);
    reap(true);
  }
}

}  // namespace quorvale::shell
