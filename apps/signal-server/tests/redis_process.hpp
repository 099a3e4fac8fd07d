#pragma once

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>

#include <sys/wait.h>
#include <unistd.h>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <thread>

namespace quorvale::signal::testing {

inline constexpr const char* kRedisServerBinary = "/usr/bin/redis-server";

inline bool redis_available() { return access(kRedisServerBinary, X_OK) == 0; }

// A free loopback port, as the kernel hands one out; taken again at once by the caller.
inline std::uint16_t free_port() {
  boost::asio::io_context io;
  boost::asio::ip::tcp::acceptor acceptor(io, {boost::asio::ip::make_address("127.0.0.1"), 0});
  return acceptor.local_endpoint().port();
}

// A real redis-server on a free loopback port, without persistence.
class RedisProcess {
 public:
  explicit RedisProcess(std::uint16_t port = free_port()) : port_(port) {
    pid_ = fork();
    if (pid_ == 0) {
      auto port = std::to_string(port_);
      execl(kRedisServerBinary, kRedisServerBinary, "--port", port.c_str(), "--bind", "127.0.0.1", "--save", "",
            "--appendonly", "no", "--loglevel", "warning", static_cast<char*>(nullptr));
      _exit(127);
    }
    // Ready when it accepts a connection.
    for (int attempt = 0; attempt < 200; ++attempt) {
      boost::asio::io_context io;
      boost::asio::ip::tcp::socket socket(io);
      boost::system::error_code ec;
      socket.connect({boost::asio::ip::make_address("127.0.0.1"), port_}, ec);
      if (!ec) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    throw std::runtime_error("redis-server did not start");
  }
  ~RedisProcess() {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }

  std::uint16_t port() const { return port_; }
  std::string url() const { return "redis://127.0.0.1:" + std::to_string(port_); }

  // Runs one command through redis-cli, as another program writing to the
  // shared store would; its output.
  std::string cli(const std::string& arguments) const {
    auto command = "redis-cli -p " + std::to_string(port_) + " " + arguments;
    std::string output;
    if (FILE* pipe = popen(command.c_str(), "r")) {
      char buffer[4096];
      while (auto n = fread(buffer, 1, sizeof buffer, pipe)) output.append(buffer, n);
      pclose(pipe);
    }
    return output;
  }

 private:
  std::uint16_t port_;
  pid_t pid_ = -1;
};

}  // namespace quorvale::signal::testing
