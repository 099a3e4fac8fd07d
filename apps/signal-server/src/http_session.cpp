/*
 * Reads one HTTP request per connection, then either hands the socket over to a WebSocket session
 * or writes a single JSON response. start() arms the read, on_read() picks the outcome and
 * respond() sends it. Pending handlers hold a shared pointer to the object, so it must be owned by
 * one and lives until its last handler has run.
 */
#include "http_session.hpp"

#include "session.hpp"

#include <boost/beast/websocket/rfc6455.hpp>

#include <nlohmann/json.hpp>

namespace quorvale::signal {
namespace beast = boost::beast;
namespace http = beast::http;

namespace {

constexpr std::uint32_t kMaxHeaderBytes = 8 * 1024;
constexpr std::uint64_t kMaxBodyBytes = 1024;

// The query is cut off first: "/health?x=1" matches, "/health/" does not.
bool is_health_target(std::string_view target) { return target.substr(0, target.find('?')) == "/health"; }

}  // namespace

HttpSession::HttpSession(boost::asio::ip::tcp::socket socket, ConnectionSlot slot, std::string remote)
    : stream_(std::move(socket)), slot_(std::move(slot)), remote_(std::move(remote)) {}

void HttpSession::start() {
  parser_.emplace();
  parser_->header_limit(kMaxHeaderBytes);
  parser_->body_limit(kMaxBodyBytes);
  // Set once for the connection, so reading the request and writing the response share this limit.
  stream_.expires_after(slot_.context().config.request_timeout);
  http::async_read(stream_, buffer_, *parser_,
                   [self = shared_from_this()](beast::error_code ec, std::size_t) { self->on_read(ec); });
}

void HttpSession::on_read(beast::error_code ec) {
  if (ec) return;  // timed out, closed or not HTTP: nothing to answer
  auto request = parser_->release();
  if (beast::websocket::is_upgrade(request)) {
    // Stream, slot and remote are moved out here, so nothing below may touch them; hence the
    // return.
    std::make_shared<Session>(std::move(stream_), std::move(slot_), std::move(remote_))->start(std::move(request));
    return;
  }
  if (is_health_target(request.target()) && request.method() == http::verb::get) {
    const auto& registry = slot_.context().registry;
    respond(http::status::ok,
            nlohmann::json{{"nodes", registry.node_count()}, {"peers", registry.peer_count()}}.dump());
  } else if (is_health_target(request.target()) && request.method() == http::verb::options) {
    respond(http::status::no_content, "");
  } else {
    respond(http::status::not_found, R"({"error":"not found"})");
  }
}

void HttpSession::respond(http::status status, std::string body) {
  response_.result(status);
  response_.version(11);
  response_.set(http::field::server, "quorvale-signal");
  response_.set(http::field::content_type, "application/json");
  // The setup screen reads this from another origin.
  response_.set(http::field::access_control_allow_origin, "*");
  response_.set(http::field::access_control_allow_methods, "GET, OPTIONS");
  response_.set(http::field::cache_control, "no-store");
  response_.keep_alive(false);
  response_.body() = std::move(body);
  response_.prepare_payload();
  // async_write only refers to response_, which is why the response is a member and not a local.
  http::async_write(stream_, response_, [self = shared_from_this()](beast::error_code, std::size_t) {
    beast::error_code ignored;
    // Closing just the sending side marks the end of the response for the client.
    self->stream_.socket().shutdown(boost::asio::ip::tcp::socket::shutdown_send, ignored);
  });
}

}  // namespace quorvale::signal
