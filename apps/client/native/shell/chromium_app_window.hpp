#pragma once

#include <sys/types.h>
#include <filesystem>

#include <boost/asio/io_context.hpp>
#include <boost/asio/signal_set.hpp>

#include "shell/web_view_window.hpp"

namespace quorvale::shell {

// The system's Chromium as an application window on a profile of its own.
// The browser runs in its own process group so closing takes all of its
// processes, and it dies with the host.
class ChromiumAppWindow : public WebViewWindow {
 public:
  ChromiumAppWindow(boost::asio::io_context& io, std::filesystem::path profile_dir);
  ~ChromiumAppWindow() override;

  Status open(const std::string& origin, const std::string& launch_url, std::function<void()> on_closed) override;
  void launch_used() override;
  void close() override;

 private:
  void watch_child();
  bool reap(bool wait);

  boost::asio::signal_set child_signals_;
  std::filesystem::path profile_dir_;
  std::filesystem::path handoff_file_;
  std::function<void()> on_closed_;
  pid_t pid_ = -1;
};

}  // namespace quorvale::shell
