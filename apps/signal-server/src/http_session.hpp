#pragma once

#include "server_context.hpp"

#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include <memory>
#include <optional>
#include <string>

namespace quorvale::signal {

// A new connection's first request: a WebSocket upgrade becomes a Session,
// "GET /health" is answered here, anything else gets 404.
class HttpSession : public std::enable_shared_from_this<HttpSession> {
 public:
  HttpSession(boost::asio::ip::tcp::socket socket, ConnectionSlot slot, std::string remote);
  void start();

 private:
  void on_read(boost::beast::error_code ec);
  void respond(boost::beast::http::status status, std::string body);

  boost::beast::tcp_stream stream_;
  ConnectionSlot slot_;
  std::string remote_;
  boost::beast::flat_buffer buffer_;
  std::optional<boost::beast::http::request_parser<boost::beast::http::string_body>> parser_;
  boost::beast::http::response<boost::beast::http::string_body> response_;
};

}  // namespace quorvale::signal
