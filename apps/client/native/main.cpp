/*
 * Program entry: the first argument picks between listing the command names and serving requests
 * from standard input. The exit code is 0 on success, 1 when start-up fails and 2 for an unknown
 * mode.
 */
#include <cstring>
#include <iostream>
#include <string>

#include "bridge/command_groups.hpp"
#include "bridge/command_table.hpp"
#include "bridge/line_transport.hpp"
#include "host/diagnostics.hpp"
#include "host/startup.hpp"

namespace {

void print_usage() {
  std::cerr << "usage: quorvale [--stdio | --list-commands]\n"
               "  --stdio          serve commands, one JSON request per line on stdin\n"
               "  --list-commands  print every command name\n";
}

int run_line_mode() {
  using namespace quorvale;
  // Standard output carries the replies, so diagnostics are redirected before set-up can produce
  // any.
  send_diagnostics_to_stderr();
  HostState host;
  CommandTable table = build_command_table();
  if (auto status = run_setup_hook(host, find_extension_library()); !status) {
    std::cerr << "quorvale: start-up failed: " << status.error().message << std::endl;
    return 1;
  }
  serve_lines(table, host, std::cin, std::cout);
  run_exit_hook(host);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // Has to come before any stream is used; a later call has no guaranteed effect.
  std::ios::sync_with_stdio(false);
  // No argument means serving, and arguments after the first are ignored.
  std::string mode = argc > 1 ? argv[1] : "--stdio";
  if (mode == "--list-commands") {
    for (const auto& name : quorvale::build_command_table().names()) std::cout << name << "\n";
    return 0;
  }
  if (mode == "--stdio") return run_line_mode();
  print_usage();
  return 2;
}
