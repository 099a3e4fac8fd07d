#pragma once

#include <functional>
#include <string>

#include "common/result.hpp"

namespace quorvale::shell {

// The window that shows the front end. The bridge and the page never see
// which web view backs it (a Chromium app window here; a native web view
// elsewhere).
class WebViewWindow {
 public:
  virtual ~WebViewWindow() = default;

  // Opens the window on the one-time launch address of the page served at
  // `origin`. `on_closed` runs on the shell's thread when the user closes
  // the window.
  virtual Status open(const std::string& origin, const std::string& launch_url, std::function<void()> on_closed) = 0;
  // The page has traded the launch address for its session.
  virtual void launch_used() = 0;
  // Closes the window when it is still open and waits until it has gone.
  virtual void close() = 0;
};

}  // namespace quorvale::shell
