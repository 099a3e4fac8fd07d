#pragma once

#include <boost/asio/io_context.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>
#include <nlohmann/json.hpp>

#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace quorvale::signal::testing {

using nlohmann::json;
using namespace std::chrono_literals;

// An Ed25519 identity as a client holds it.
struct TestIdentity {
  std::string peer_id;
  std::array<unsigned char, 64> secret_key{};

  // The seed's first byte leads the key, so tests can order peer ids.
  static TestIdentity from_seed(unsigned char seed);
  std::string sign_hex(const std::string& nonce_hex) const;
};

// The frame asking the server to relay `payload` to `target`.
inline json signal_to(const std::string& target, const json& payload) {
  return {{"type", "signal"}, {"targetPeerId", target}, {"payload", payload}};
}

// A WebSocket client on its own thread: frames arrive in a queue the test
// waits on, so a silent server shows as a timeout rather than a hang.
class TestClient {
 public:
  explicit TestClient(std::uint16_t port, const std::string& target = "/");
  ~TestClient();

  void send_text(const std::string& text) { write(text, true); }
  void send_binary(const std::string& bytes) { write(bytes, false); }
  void send(const json& message) { send_text(message.dump()); }

  // The next frame, or nullopt when none arrives in time or the socket closed.
  std::optional<json> receive(std::chrono::milliseconds timeout = 5s);
  // Skips frames of other types (pings, maps) until one of this type.
  std::optional<json> receive_type(const std::string& type, std::chrono::milliseconds timeout = 5s);
  // True when the server ends the connection within the timeout.
  bool wait_closed(std::chrono::milliseconds timeout = 5s);

  // "register", then the challenge's nonce.
  std::string register_as(const TestIdentity& identity, const std::string& device_id = "device-1",
                          const json& geo = nullptr);
  // Registers, answers the challenge and returns the "peer-list" that follows.
  json join(const TestIdentity& identity, const std::string& device_id = "device-1", const json& geo = nullptr);

  // Stops taking frames off the socket: the server's writes back up.
  void stop_reading();

 private:
  void read_next();
  void write(const std::string& data, bool text);

  boost::asio::io_context io_;
  boost::beast::websocket::stream<boost::beast::tcp_stream> ws_;
  boost::beast::flat_buffer buffer_;
  std::thread thread_;
  std::mutex mutex_;
  std::condition_variable arrived_;
  std::deque<std::string> frames_;
  bool closed_ = false;
  bool reading_ = true;
};

}  // namespace quorvale::signal::testing
