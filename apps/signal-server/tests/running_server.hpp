#pragma once

#include "config.hpp"
#include "server.hpp"

#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>

#include <future>
#include <stdexcept>
#include <thread>

namespace quorvale::signal::testing {

// Defaults for tests: a free port and a quick map so changes show at once.
inline Config test_config() {
  Config config;
  config.port = 0;
  config.map_interval = std::chrono::milliseconds(50);
  return config;
}

// The real server on its own thread, on a free loopback port.
class RunningServer {
 public:
  explicit RunningServer(Config config = test_config()) : server_(io_, std::move(config)) {
    if (auto started = server_.start(); !started) throw std::runtime_error(started.error().message);
    thread_ = std::thread([this] { io_.run(); });
  }
  ~RunningServer() {
    boost::asio::post(io_, [this] {
      server_.stop();
      io_.stop();
    });
    thread_.join();
  }

  std::uint16_t port() const { return server_.port(); }

 private:
  boost::asio::io_context io_{1};
  Server server_;
  std::thread thread_;
};

}  // namespace quorvale::signal::testing
