#pragma once

#include "common/result.hpp"
#include "config.hpp"
#include "federation.hpp"
#include "server_context.hpp"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>

#include <cstdint>
#include <memory>
#include <string>

namespace quorvale::signal {

// Accepts connections up to the configured limits, in all and per source, and
// hands each to an HttpSession; publishes the network map when it changes.
class Server {
 public:
  Server(boost::asio::io_context& io, Config config);

  // Binds and starts accepting; after this `port()` and `url()` are real.
  Status start();
  // Stops accepting; connections end when the io_context stops.
  void stop();

  std::uint16_t port() const { return port_; }
  // ws://host:port of the listening socket.
  std::string url() const;

 private:
  void accept_next();
  void on_accept(boost::system::error_code ec, boost::asio::ip::tcp::socket socket);
  // Answers 503 and closes; `what` names the client and the limit for the log.
  void refuse_busy(boost::asio::ip::tcp::socket& socket, const std::string& what);
  void arm_map_timer();

  boost::asio::io_context& io_;
  Config config_;
  boost::asio::ip::tcp::acceptor acceptor_;
  boost::asio::steady_timer retry_timer_;
  boost::asio::steady_timer map_timer_;
  std::shared_ptr<ServerContext> context_;
  // Only when the node is one of a network; a lone node makes no Redis calls.
  std::unique_ptr<Federation> federation_;
  std::uint16_t port_ = 0;
};

}  // namespace quorvale::signal
