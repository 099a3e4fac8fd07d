#pragma once

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include <string>

namespace quorvale::signal::testing {

// One plain HTTP/1.1 GET to the loopback server.
inline boost::beast::http::response<boost::beast::http::string_body> http_get(std::uint16_t port,
                                                                              const std::string& target) {
  namespace http = boost::beast::http;
  boost::asio::io_context io;
  boost::beast::tcp_stream stream(io);
  stream.connect(boost::asio::ip::tcp::endpoint(boost::asio::ip::make_address("127.0.0.1"), port));
  // The 11 is how Beast writes HTTP version 1.1.
  http::request<http::empty_body> request(http::verb::get, target, 11);
  request.set(http::field::host, "127.0.0.1");
  request.set(http::field::origin, "http://127.0.0.1:5173");
  http::write(stream, request);
  boost::beast::flat_buffer buffer;
  http::response<http::string_body> response;
  // Returns once the complete message has been read, so the connection need not be closed by the
  // server first.
  http::read(stream, buffer, response);
  return response;
}

}  // namespace quorvale::signal::testing
