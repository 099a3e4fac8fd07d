#pragma once

#include <boost/asio/executor_work_guard.hpp>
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
  // What "register" announces; "user-" and the id's first four characters.
  std::string display_name;

  // The seed's first byte leads the key, so tests can order peer ids; the
  // variant tells apart identities that share a seed.
  static TestIdentity from_seed(unsigned char seed, unsigned char variant = 0);
  // The answer to a challenge: the signature over "quorvale-challenge-v1:"
  // and the nonce's raw bytes.
  std::string sign_challenge(const std::string& nonce_hex) const;
  // The signature over the nonce's raw bytes alone, as a key exchange signs
  // a 32-byte key.
  std::string sign_bare_nonce(const std::string& nonce_hex) const;
};

// The frame asking the server to relay `payload` to `target`.
inline json signal_to(const std::string& target, const json& payload) {
  return {{"type", "signal"}, {"targetPeerId", target}, {"payload", payload}};
}

// A WebSocket client on its own thread: frames arrive in a queue the test
// waits on, so a silent server shows as a timeout rather than a hang.
class TestClient {
 public:
  // `source` is the loopback address the client connects from (all of
  // 127.0.0.0/8 reaches the server), so tests can play several addresses.
  explicit TestClient(std::uint16_t port, const std::string& target = "/", const std::string& source = "127.0.0.1");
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

  // Stops taking frames off the socket (after the one already awaited): the
  // server's writes back up until reading resumes.
  void stop_reading();
  void resume_reading();

 private:
  void read_next();
  void write(const std::string& data, bool text);

  boost::asio::io_context io_;
  // The thread runs until the destructor, even with no read pending, so writes
  // to a closed connection fail instead of waiting forever.
  boost::asio::executor_work_guard<boost::asio::io_context::executor_type> keep_running_{io_.get_executor()};
  boost::beast::websocket::stream<boost::beast::tcp_stream> ws_;
  boost::beast::flat_buffer buffer_;
  std::thread thread_;
  std::mutex mutex_;
  std::condition_variable arrived_;
  std::deque<std::string> frames_;
  bool closed_ = false;
  bool reading_ = true;
  bool read_pending_ = false;
};

}  // namespace quorvale::signal::testing
