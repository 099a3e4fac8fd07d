#pragma once

#include "drop_window.hpp"
#include "protocol.hpp"
#include "rate_limiter.hpp"
#include "registry.hpp"
#include "server_context.hpp"

#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>

#include <chrono>
#include <deque>
#include <memory>
#include <string>

namespace quorvale::signal {

// One WebSocket client: reads and validates its messages, walks it through
// register, challenge and proof, and writes through a bounded queue. A client
// whose queue overflows is cut off rather than allowed to grow our memory.
// Relayed signals may fill only half the queue, so other clients can never
// push it over; a signal that does not fit is refused to its sender.
class Session : public std::enable_shared_from_this<Session>, public Outbox {
 public:
  Session(boost::beast::tcp_stream stream, ConnectionSlot slot, std::string remote);

  void start(boost::beast::http::request<boost::beast::http::string_body> upgrade);

  void send(Frame frame) override;
  bool relay(Frame frame) override;
  void close_superseded() override;

 private:
  enum class Stage { connected, challenged, proven };
  using Clock = std::chrono::steady_clock;

  void on_accept(boost::beast::error_code ec);
  void read_next();
  void on_read(boost::beast::error_code ec);
  void handle(std::string_view text);
  void handle_message(RegisterMessage& message);
  void handle_message(const ChallengeResponseMessage& message);
  void handle_message(const PongMessage& message);
  void handle_message(const SignalMessage& message);
  void handle_message(const GeoUpdateMessage& message);
  void welcome();
  void count_drop();

  void refuse(std::string_view reason);
  void refuse_and_close(std::string_view reason);
  void abort(std::string_view reason);
  void write_next();
  void start_close();
  void drop_queue();
  void finish(std::string_view reason);

  void arm_ping();
  void arm_handshake_deadline();
  void watch_for_stall();
  // What relayed signals, and the list a newcomer is sent, may fill of the queue.
  std::size_t half_queue() const { return context_.config.max_send_queue_bytes / 2; }

  boost::beast::websocket::stream<boost::beast::tcp_stream> ws_;
  ConnectionSlot slot_;
  ServerContext& context_;
  const std::uint64_t id_;
  const std::string remote_;
  boost::beast::flat_buffer read_buffer_;
  std::deque<Frame> queue_;
  std::size_t queued_bytes_ = 0;
  std::uint64_t frames_written_ = 0;
  bool writing_ = false;
  bool watching_stall_ = false;
  bool closing_ = false;  // no more frames accepted; close once the queue drains
  bool finished_ = false;
  std::string close_reason_;
  Stage stage_ = Stage::connected;
  RegisterMessage registration_;
  std::string nonce_;
  RateLimiter rate_;
  DropWindow drops_;
  Clock::time_point last_received_;
  boost::asio::steady_timer ping_timer_;
  boost::asio::steady_timer handshake_timer_;
  boost::asio::steady_timer stall_timer_;
};

}  // namespace quorvale::signal
