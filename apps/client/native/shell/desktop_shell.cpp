/*
 * Puts the desktop shell together and runs it on one event loop. It builds the server, then opens
 * the window on the server's launch address or prints that address, and blocks until something
 * stops the loop. A closed window, a stop signal or a facility's request can do that. Locals are
 * destroyed in reverse order, so their order of declaration is part of the design.
 */
#include "shell/desktop_shell.hpp"

#include <csignal>
#include <iostream>
#include <memory>

#include <boost/asio/io_context.hpp>
#include <boost/asio/signal_set.hpp>
#include <boost/asio/steady_timer.hpp>

#include "core/diagnostics.hpp"
#include "shell/chromium_app_window.hpp"
#include "shell/embedded_assets.hpp"
#include "shell/file_dialog.hpp"
#include "shell/loopback_server.hpp"
#include "shell/shell_facilities.hpp"

namespace quorvale::shell {
namespace {

// Ends the event loop shortly after a facility asked, so its answer still
// reaches the page.
class ProcessControl : public ShellControl {
 public:
  explicit ProcessControl(boost::asio::io_context& io) : io_(io), timer_(io) {}

  void request_exit(int code) override { stop_soon({code, false}); }
  void request_restart() override { stop_soon({0, true}); }
  const ShellOutcome& outcome() const { return outcome_; }

 private:
  void stop_soon(ShellOutcome outcome) {
    // Stored before the loop stops, because the caller reads it once run() has returned.
    outcome_ = outcome;
    timer_.expires_after(std::chrono::milliseconds(100));
    timer_.async_wait([this](const boost::system::error_code&) { io_.stop(); });
  }

  boost::asio::io_context& io_;
  boost::asio::steady_timer timer_;
  ShellOutcome outcome_;
};

}  // namespace

ShellOutcome run_desktop_shell(const ShellOptions& options, CommandTable& table, StateRegistry& state,
                               const std::filesystem::path& data_dir) {
  // Writing to a connection the browser has closed then fails with an error instead of ending the
  // process.
  std::signal(SIGPIPE, SIG_IGN);
  RuntimeConfig config = load_runtime_config();
  AssetCatalog assets(embedded_assets());
  if (assets.empty()) std::cerr << "[shell] the front end was not built into this binary" << std::endl;

  boost::asio::io_context io;
  ProcessControl control(io);
  SystemFileChooser chooser;
  register_shell_facilities(table);
  // The loans come after the objects they lend, so they are given back before those objects are
  // destroyed, on early returns too.
  auto control_loan = state.lend<ShellControl>(control);
  auto chooser_loan = state.lend<FileChooser>(chooser);
  BridgeEndpoint bridge(table, state);
  // Stays null when no window is wanted, and each use below checks for that. It is declared before
  // the server, whose callback refers to this variable.
  std::unique_ptr<WebViewWindow> window;
  if (options.open_window) window = std::make_unique<ChromiumAppWindow>(io, data_dir / "webview-profile");

  std::unique_ptr<LoopbackServer> server;
  try {
    auto launch_used = [&window] {
      if (window) window->launch_used();
    };
    server =
        std::make_unique<LoopbackServer>(io, options.port, ServerParts{assets, config, bridge, launch_used, data_dir});
  } catch (const std::exception& error) {
    std::cerr << "quorvale: cannot listen on 127.0.0.1:" << options.port << ": " << error.what() << std::endl;
    return {1, false};
  }
  diagnostics() << "[shell] serving on http://127.0.0.1:" << server->port() << std::endl;

  if (window) {
    auto opened = window->open(server->origin(), server->launch_url(), [&io] {
      diagnostics() << "[shell] window closed" << std::endl;
      io.stop();
    });
    if (!opened) {
      std::cerr << "quorvale: " << opened.error().message << std::endl;
      // Returning is enough to clean up: the window's destructor closes whatever was started.
      return {1, false};
    }
  } else {
    // The one place the launch address is shown: the user has to open it.
    std::cout << "open " << server->launch_url() << std::endl;
  }

  boost::asio::signal_set stop_signals(io, SIGINT, SIGTERM);
  stop_signals.async_wait([&io](const boost::system::error_code& error, int signal) {
    // An error means the wait was cancelled, not that a signal came.
    if (error) return;
    diagnostics() << "[shell] stopping on signal " << signal << std::endl;
    io.stop();
  });

  io.run();
  // The loop no longer runs here, so no callback can interfere while the server and then the
  // window are shut down.
  server->stop();
  if (window) window->close();
  // Holds its initial value unless a facility asked for an exit or a restart.
  return control.outcome();
}

}  // namespace quorvale::shell
