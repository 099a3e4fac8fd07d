#pragma once

#include <atomic>
#include <map>
#include <mutex>
#include <string>
#include <thread>

namespace quorvale::updater::testing {

// A small HTTP/1.1 server on 127.0.0.1 for tests: answers GET requests
// from a table of paths (404 for the rest), one connection at a time, each
// closed after its answer.
class LoopbackHttpServer {
 public:
  LoopbackHttpServer();
  ~LoopbackHttpServer();
  LoopbackHttpServer(const LoopbackHttpServer&) = delete;
  LoopbackHttpServer& operator=(const LoopbackHttpServer&) = delete;

  void serve(const std::string& path, std::string body, int status = 200);
  // "http://127.0.0.1:{port}" (no trailing slash).
  std::string origin() const;
  std::string url(const std::string& path) const { return origin() + path; }

 private:
  struct Response {
    int status;
    std::string body;
  };
  void run();
  void answer(int connection);

  int listener_ = -1;
  int port_ = 0;
  std::atomic<bool> stopping_{false};
  std::mutex mutex_;
  std::map<std::string, Response> routes_;
  std::thread thread_;
};

}  // namespace quorvale::updater::testing
