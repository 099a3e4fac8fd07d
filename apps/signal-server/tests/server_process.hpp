#pragma once

#include <sys/wait.h>
#include <unistd.h>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <mutex>
#include <regex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace quorvale::signal::testing {

// The shipped binary on its own command line. Its output is read on a thread
// of its own, so a server that logs a lot never blocks on a full pipe.
class ServerProcess {
 public:
  explicit ServerProcess(std::vector<std::string> args) {
    int out[2];
    if (pipe(out) != 0) throw std::runtime_error("pipe failed");
    pid_ = fork();
    if (pid_ == 0) {
      dup2(out[1], STDOUT_FILENO);
      close(out[0]);
      close(out[1]);
      std::vector<char*> argv{const_cast<char*>(QUORVALE_SIGNAL_BINARY)};
      for (auto& arg : args) argv.push_back(arg.data());
      argv.push_back(nullptr);
      execv(argv[0], argv.data());
      _exit(127);
    }
    close(out[1]);
    reader_ = std::thread([this, output = fdopen(out[0], "r")] { read_lines(output); });
  }
  ~ServerProcess() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    reader_.join();
  }

  // Takes lines until one matches; the server flushes every line it logs.
  std::smatch wait_for_line(const std::regex& pattern, std::string& line,
                            std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    std::unique_lock lock(mutex_);
    while (true) {
      if (!arrived_.wait_until(lock, deadline, [&] { return !lines_.empty() || ended_; }) || lines_.empty()) {
        throw std::runtime_error("server output ended or stalled without the expected line");
      }
      line = std::move(lines_.front());
      lines_.pop_front();
      std::smatch match;
      if (std::regex_search(line, match, pattern)) return match;
    }
  }

  // The port of the "listening on" line.
  std::uint16_t wait_ready() {
    std::string line;
    auto ready = wait_for_line(std::regex(R"(listening on ws://127\.0\.0\.1:(\d+))"), line);
    return static_cast<std::uint16_t>(std::stoi(ready[1].str()));
  }

  // Dies at once, as on a crash or a power cut: nothing is cleaned up.
  void kill_hard() {
    kill(pid_, SIGKILL);
    wait_exit();
  }

  int terminate() {
    kill(pid_, SIGTERM);
    return wait_exit();
  }

  int wait_exit() {
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

 private:
  void read_lines(FILE* output) {
    char buffer[512];
    while (std::fgets(buffer, sizeof buffer, output) != nullptr) {
      std::lock_guard lock(mutex_);
      lines_.emplace_back(buffer);
      arrived_.notify_all();
    }
    std::fclose(output);
    std::lock_guard lock(mutex_);
    ended_ = true;
    arrived_.notify_all();
  }

  pid_t pid_ = -1;
  std::thread reader_;
  std::mutex mutex_;
  std::condition_variable arrived_;
  std::deque<std::string> lines_;
  bool ended_ = false;
};

}  // namespace quorvale::signal::testing
