/*
 * Entry point that picks a run mode from the first argument: list the commands, serve them over
 * stdin and stdout, or run the desktop shell. Both serving modes follow the same order: host
 * state, command table, update facility, setup hook, serving, exit hook. A failed setup returns 1
 * without serving or running the exit hook, and arguments the shell mode does not accept return 2.
 */
#include <unistd.h>

#include <charconv>
#include <cstring>
#include <iostream>
#include <optional>
#include <string>

#include "bridge/line_transport.hpp"
#include "core/diagnostics.hpp"
#include "host/command_groups.hpp"
#include "host/startup.hpp"
#include "shell/desktop_shell.hpp"
#include "shell/update_facility.hpp"
#include "updater/install_location.hpp"

namespace {

void print_usage() {
  std::cerr << "usage: quorvale [--serve [--port N] | --port N | --stdio | --list-commands]\n"
               "  (no mode)        open the desktop window\n"
               "  --serve          serve the page and bridge on 127.0.0.1 without a window;\n"
               "                   prints the one-time address to open\n"
               "  --port N         listen on port N instead of a free one\n"
               "  --stdio          serve commands, one JSON request per line on stdin\n"
               "  --list-commands  print every command name\n";
}

// Start-up shared by every mode; false, once the reason is printed, when
// the host cannot start.
bool start_host(quorvale::HostState& host) {
  if (auto status = quorvale::run_setup_hook(host, quorvale::find_extension_library()); !status) {
    std::cerr << "quorvale: start-up failed: " << status.error().message << std::endl;
    return false;
  }
  return true;
}

int run_line_mode() {
  using namespace quorvale;
  // Standard output carries the replies in this mode, so diagnostics have to go elsewhere.
  send_diagnostics_to_stderr();
  HostState host;
  CommandTable table = build_command_table();
  shell::add_update_facility(table, host);
  if (!start_host(host)) return 1;
  serve_lines(table, host, std::cin, std::cout);
  run_exit_hook(host);
  return 0;
}

std::optional<quorvale::shell::ShellOptions> parse_shell_options(int argc, char** argv) {
  quorvale::shell::ShellOptions options;
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    if (arg == "--serve") {
      options.open_window = false;
    } else if (arg == "--port" && i + 1 < argc) {
      std::string_view value = argv[++i];
      auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), options.port);
      // The whole value must be a number: "80x" parses as 80 but stops before the end, so it is
      // refused.
      if (error != std::errc() || end != value.data() + value.size()) return std::nullopt;
    } else {
      return std::nullopt;
    }
  }
  return options;
}

int run_shell_mode(int argc, char** argv) {
  auto options = parse_shell_options(argc, argv);
  if (!options) {
    print_usage();
    return 2;
  }
  quorvale::HostState host;
  quorvale::CommandTable table = quorvale::build_command_table();
  quorvale::shell::add_update_facility(table, host);
  if (!start_host(host)) return 1;
  auto outcome =
      quorvale::shell::run_desktop_shell(*options, table, host, host.find<quorvale::AppHandle>()->data_dir());
  quorvale::run_exit_hook(host);
  if (outcome.restart) {
    // A successful execv replaces the process without running destructors or flushing streams, so
    // buffered output would be lost.
    std::cout.flush();
    // After an update this is the newly installed release.
    auto relaunch = quorvale::updater::relaunch_executable(quorvale::shell::running_install(host));
    execv(relaunch.c_str(), argv);
    // Reached only when execv failed, since it does not return on success.
    std::cerr << "quorvale: restart failed: " << std::strerror(errno) << std::endl;
    return 1;
  }
  return outcome.exit_code;
}

}  // namespace

int main(int argc, char** argv) {
  // Has to run before any stream is used; afterwards std::cout keeps its own buffer, apart from C
  // stdio.
  std::ios::sync_with_stdio(false);
  std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "--list-commands") {
    for (const auto& name : quorvale::build_command_table().names()) std::cout << name << "\n";
    return 0;
  }
  if (mode == "--stdio") return run_line_mode();
  return run_shell_mode(argc, argv);
}
