/*
 * Serves canned answers over a loopback socket from a background thread. The constructor opens the
 * listener and starts the thread; run() accepts connections in turn, and answer() reads a request
 * head and replies from routes_. The test's thread fills that table through serve(), so mutex_
 * guards it on both sides.
 */
#include "updater/loopback_http_server.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

namespace quorvale::updater::testing {
namespace {

constexpr size_t kMaxRequestHead = 16 * 1024;

void send_all(int fd, const std::string& data) {
  for (size_t sent = 0; sent < data.size();) {
    // MSG_NOSIGNAL turns a send to a closed connection into an error return; without it SIGPIPE
    // would end the test process.
    ssize_t n = send(fd, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) return;  // the client gave up (a size bound): fine
    sent += static_cast<size_t>(n);
  }
}

// The path of "GET {path} HTTP/1.1", or "" for anything else.
std::string requested_path(const std::string& head) {
  if (!head.starts_with("GET ")) return "";
  auto end = head.find(' ', 4);
  return end == std::string::npos ? "" : head.substr(4, end - 4);
}

}  // namespace

LoopbackHttpServer::LoopbackHttpServer() {
  listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  // The port in address is still 0, so the system picks a free one and getsockname reads it back.
  if (listener_ < 0 || bind(listener_, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
      listen(listener_, 16) != 0 || getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    throw std::runtime_error("test HTTP server cannot listen");
  }
  port_ = ntohs(address.sin_port);
  // Started last, once the socket listens and port_ is set.
  thread_ = std::thread([this] { run(); });
}

LoopbackHttpServer::~LoopbackHttpServer() {
  // Set before the shutdown, which wakes a blocked accept4, so that the loop then sees the flag
  // and ends. The descriptor is closed only after the join, when the thread no longer uses it.
  stopping_ = true;
  shutdown(listener_, SHUT_RDWR);
  thread_.join();
  close(listener_);
}

void LoopbackHttpServer::serve(const std::string& path, std::string body, int status) {
  std::lock_guard lock(mutex_);
  routes_[path] = Response{status, std::move(body)};
}

std::string LoopbackHttpServer::origin() const { return "http://127.0.0.1:" + std::to_string(port_); }

void LoopbackHttpServer::run() {
  while (!stopping_) {
    int connection = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (connection < 0) continue;
    answer(connection);
    close(connection);
  }
}

void LoopbackHttpServer::answer(int connection) {
  std::string head;
  char buffer[4096];
  // The head may arrive in several pieces, so reading goes on until the blank line or the size
  // bound.
  while (head.find("\r\n\r\n") == std::string::npos && head.size() < kMaxRequestHead) {
    ssize_t n = recv(connection, buffer, sizeof buffer, 0);
    if (n <= 0) return;
    head.append(buffer, static_cast<size_t>(n));
  }
  Response response{404, "not found"};
  {
    // The response is copied under the lock and sent after it is released, so a slow client does
    // not hold up serve().
    std::lock_guard lock(mutex_);
    if (auto it = routes_.find(requested_path(head)); it != routes_.end()) response = it->second;
  }
  send_all(connection, "HTTP/1.1 " + std::to_string(response.status) + " Test\r\nContent-Length: " +
                           std::to_string(response.body.size()) + "\r\nConnection: close\r\n\r\n");
  send_all(connection, response.body);
}

}  // namespace quorvale::updater::testing
