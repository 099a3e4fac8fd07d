#include "config.hpp"
#include "log.hpp"
#include "server.hpp"

#include <boost/asio/io_context.hpp>
#include <boost/asio/signal_set.hpp>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <string_view>

namespace {

// The secret stays in memory for the process's life, but need not show in
// the process list to everyone on the machine.
void hide_secret_arguments(int argc, char** argv) {
  for (int i = 1; i + 1 < argc; ++i) {
    if (std::string_view(argv[i]) == "--turn-secret") std::memset(argv[i + 1], 'x', std::strlen(argv[i + 1]));
  }
}

}  // namespace

int main(int argc, char** argv) {
  using namespace quorvale::signal;
  auto config = parse_command_line(argc, argv);
  hide_secret_arguments(argc, argv);
  if (!config) {
    std::fprintf(stderr, "%s\n", config.error().message.c_str());
    return 2;
  }
  std::signal(SIGPIPE, SIG_IGN);

  // One thread serves every connection; no locks anywhere.
  boost::asio::io_context io(1);
  Server server(io, std::move(*config));
  if (auto started = server.start(); !started) {
    std::fprintf(stderr, "%s\n", started.error().message.c_str());
    return 1;
  }
  boost::asio::signal_set signals(io, SIGINT, SIGTERM);
  signals.async_wait([&](boost::system::error_code, int) {
    log_line("shutting down");
    server.stop();
    io.stop();
  });
  log_line("listening on " + server.url());
  io.run();
  return 0;
}
