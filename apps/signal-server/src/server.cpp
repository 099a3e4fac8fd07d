/*
 * Listens on the configured address and turns each accepted socket into an HTTP session or a short
 * refusal. start binds, builds the shared context, starts the federation if enabled, and then sets
 * off two self-renewing chains: one accept at a time, and a timer that publishes the network map.
 * The handlers capture the bare server pointer, so the server must outlive any that io_context may
 * still run.
 */
#include "server.hpp"

#include "http_session.hpp"
#include "log.hpp"
#include "source_address.hpp"

#include <boost/asio/ip/address.hpp>

namespace quorvale::signal {
namespace asio = boost::asio;
using tcp = asio::ip::tcp;

namespace {

// Out of descriptors: wait a little instead of spinning on the error.
constexpr auto kAcceptRetryDelay = std::chrono::milliseconds(100);

// IPv6 addresses get brackets to set the port apart, as in [::1]:8080.
std::string endpoint_text(const tcp::endpoint& endpoint) {
  auto address = endpoint.address().to_string();
  if (endpoint.address().is_v6()) address = "[" + address + "]";
  return address + ":" + std::to_string(endpoint.port());
}

}  // namespace

Server::Server(asio::io_context& io, Config config)
    : io_(io), config_(std::move(config)), acceptor_(io), retry_timer_(io), map_timer_(io) {}

// Each setup step runs just if the one before succeeded, so ec holds the first error when it is
// tested.
Status Server::start() {
  boost::system::error_code ec;
  auto address = asio::ip::make_address(config_.host, ec);
  if (ec) return fail("invalid host: " + config_.host);
  tcp::endpoint endpoint(address, config_.port);
  acceptor_.open(endpoint.protocol(), ec);
  if (!ec) acceptor_.set_option(tcp::acceptor::reuse_address(true), ec);
  if (!ec) acceptor_.bind(endpoint, ec);
  if (!ec) acceptor_.listen(asio::socket_base::max_listen_connections, ec);
  if (ec) return fail("cannot listen on " + config_.host + ":" + std::to_string(config_.port) + ": " + ec.message());
  // Read back from the socket because a configured port of 0 lets the system choose one. It has to
  // be set before url() is used for the server's own entry below.
  port_ = acceptor_.local_endpoint().port();

  ServerInfo self{config_.public_url.empty() ? url() : config_.public_url, 0, config_.geo, QUORVALE_SIGNAL_VERSION};
  // self is copied here because the federation may take it by move afterwards. The context must
  // exist before the federation, which uses its registry, and before the first accept, whose
  // handler reads its counters.
  context_ = std::make_shared<ServerContext>(config_, self);
  if (config_.federation.enabled()) {
    federation_ = std::make_unique<Federation>(io_, config_.federation, context_->registry, std::move(self));
    federation_->start();
  }
  accept_next();
  arm_map_timer();
  return {};
}

void Server::stop() {
  boost::system::error_code ignored;
  // Closing ends the pending accept with an error, which on_accept recognises and does not retry.
  acceptor_.close(ignored);
  retry_timer_.cancel();
  map_timer_.cancel();
  if (federation_) federation_->stop();
}

std::string Server::url() const {
  auto host = config_.host.find(':') != std::string::npos ? "[" + config_.host + "]" : config_.host;
  return "ws://" + host + ":" + std::to_string(port_);
}

void Server::accept_next() {
  acceptor_.async_accept(
      [this](boost::system::error_code ec, tcp::socket socket) { on_accept(ec, std::move(socket)); });
}

void Server::on_accept(boost::system::error_code ec, tcp::socket socket) {
  // The is_open test covers accepts that end with some other error once stop has closed the
  // acceptor; without it they would go to the retry timer.
  if (ec == asio::error::operation_aborted || !acceptor_.is_open()) return;
  if (ec) {
    log_line("accept failed: " + ec.message());
    retry_timer_.expires_after(kAcceptRetryDelay);
    retry_timer_.async_wait([this](boost::system::error_code wait_ec) {
      if (!wait_ec) accept_next();
    });
    // No accept is pending until the timer fires, so the return must skip the accept_next at the
    // end.
    return;
  }
  boost::system::error_code ignored;
  // ec is reused here and now tells whether the address could be read. The text with the port is
  // for the log, while source is the key for the per-source limit.
  auto endpoint = socket.remote_endpoint(ec);
  // A peer gone before we asked still gets a slot, briefly, under one shared name.
  auto remote = ec ? std::string("unknown") : endpoint_text(endpoint);
  auto source = ec ? std::string("unknown") : source_of(endpoint.address());
  // Signaling frames are small and latency-bound; never hold them back for coalescing.
  socket.set_option(tcp::no_delay(true), ignored);
  // With a limit of 100, the hundredth connection is accepted and the next is refused while all
  // 100 remain open.
  if (context_->open_connections >= config_.max_connections) {
    refuse_busy(socket, remote + ": too many connections");
  } else if (context_->connections_by_source.of(source) >= config_.max_connections_per_source) {
    refuse_busy(socket, remote + ": too many connections from this address");
  } else {
    ConnectionSlot slot(context_, std::move(source));
    // The slot travels with the session. No pointer is kept here, so the session lives as long as
    // its own pending work holds it.
    std::make_shared<HttpSession>(std::move(socket), std::move(slot), std::move(remote))->start();
  }
  accept_next();
}

void Server::refuse_busy(tcp::socket& socket, const std::string& what) {
  log_line("refused " + what);
  // The length of 21 counts the body's 20 characters and its newline; text and header must change
  // together.
  static constexpr std::string_view kBusy =
      "HTTP/1.1 503 Service Unavailable\r\nContent-Type: text/plain\r\nContent-Length: 21\r\n"
      "Connection: close\r\n\r\ntoo many connections\n";
  // A fresh socket's send buffer takes this at once; never wait on it.
  boost::system::error_code ignored;
  // Set before the write, so a full buffer gives an ignored error instead of stalling the accept
  // loop.
  socket.non_blocking(true, ignored);
  socket.write_some(asio::buffer(kBusy.data(), kBusy.size()), ignored);
  socket.shutdown(tcp::socket::shutdown_both, ignored);
  socket.close(ignored);
}

void Server::arm_map_timer() {
  map_timer_.expires_after(config_.map_interval);
  map_timer_.async_wait([this](boost::system::error_code ec) {
    // Cancelling the wait arrives here as an error and ends the chain.
    if (ec) return;
    context_->registry.publish_map_if_changed();
    // Armed again after publishing, so changes within one interval go out as one map.
    arm_map_timer();
  });
}

}  // namespace quorvale::signal
