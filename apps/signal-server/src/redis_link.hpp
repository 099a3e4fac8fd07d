#pragma once

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>

#include <hiredis/hiredis.h>

#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace quorvale::signal {

// One connection to Redis on the server's own thread: commands are written
// with hiredis's formatter and replies parsed with its reader, while Asio does
// the waiting, so nothing ever blocks the thread. Replies come back in command
// order. A link in push mode (SUBSCRIBE) hands every reply to the push
// handler instead. Redis is trusted no more than a client: replies are
// bounded in bytes and in elements, and a link that breaks a bound is closed.
class RedisLink : public std::enable_shared_from_this<RedisLink> {
 public:
  // A reply, or null when the link was lost before it came.
  using OnReply = std::function<void(const redisReply*)>;
  using OnPush = std::function<void(const redisReply&)>;
  using OnLost = std::function<void()>;

  RedisLink(boost::asio::io_context& io, std::string host, std::uint16_t port);
  ~RedisLink();

  // Connects, then calls `on_lost` once when the link fails or is closed by Redis.
  void open(OnLost on_lost);
  void set_push_handler(OnPush on_push) { on_push_ = std::move(on_push); }
  // Queued until the link is up; when the link is lost, waiting replies
  // get null and later commands are dropped.
  void command(const std::vector<std::string>& args, OnReply on_reply = {});
  void close();

 private:
  void on_connected(boost::system::error_code ec);
  void write_pending();
  void read_next();
  void on_read(boost::system::error_code ec, std::size_t bytes);
  void dispatch(redisReply* reply);
  void fail(const std::string& why);

  boost::asio::io_context& io_;
  const std::string host_;
  const std::uint16_t port_;
  boost::asio::ip::tcp::socket socket_;
  std::unique_ptr<redisReader, void (*)(redisReader*)> reader_;
  std::array<char, 64 * 1024> read_buffer_{};
  std::string pending_;  // formatted commands not yet handed to the socket
  std::string writing_;  // those being written
  std::deque<OnReply> awaiting_;
  OnPush on_push_;
  OnLost on_lost_;
  bool up_ = false;
  bool failed_ = false;
};

}  // namespace quorvale::signal
