#include "shell/loopback_server.hpp"

#include <chrono>
#include <deque>
#include <iostream>
#include <optional>

#include <boost/asio/ip/address_v4.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>

#include "shell/connection_limiter.hpp"
#include "shell/content_policy.hpp"
#include "shell/local_file_route.hpp"

namespace quorvale::shell {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;

namespace {

// Bounds for a local peer that misbehaves: few connections, small page
// requests, bridge messages large enough for a batch of file chunks, even
// as a JSON byte array.
constexpr std::size_t kMaxConnections = 64;
constexpr std::size_t kMaxHeaderBytes = 16 * 1024;
constexpr std::size_t kMaxBodyBytes = 64 * 1024;
constexpr std::size_t kMaxBridgeMessage = 64 * 1024 * 1024;
constexpr std::size_t kMaxQueuedAnswers = 128 * 1024 * 1024;
// A browser on this machine sends its request at once; a connection silent
// this long (an idle keep-alive included) gives its slot back.
constexpr auto kRequestTimeout = std::chrono::seconds(10);

using Request = http::request<http::string_body>;
using Response = http::response<http::string_body>;

}  // namespace

struct ServerShared {
  ServerShared(std::uint16_t port, ServerParts parts)
      : gate(port), parts(std::move(parts)), policy(content_security_policy(this->parts.config, port)) {}
  AccessGate gate;
  ServerParts parts;
  std::string policy;
  ConnectionLimiter limiter{kMaxConnections};
};

namespace {

// Holds a connection's slot for its whole life, HTTP and WebSocket phases alike.
class ConnectionSlot {
 public:
  ConnectionSlot(std::shared_ptr<ServerShared> shared, ConnectionLimiter::Id id)
      : shared_(std::move(shared)), id_(id) {}
  ~ConnectionSlot() { shared_->limiter.release(id_); }
  ConnectionSlot(const ConnectionSlot&) = delete;
  ConnectionSlot& operator=(const ConnectionSlot&) = delete;
  ServerShared& shared() { return *shared_; }
  void prove() { shared_->limiter.prove(id_); }

 private:
  std::shared_ptr<ServerShared> shared_;
  ConnectionLimiter::Id id_;
};

class BridgeSession : public std::enable_shared_from_this<BridgeSession> {
 public:
  BridgeSession(tcp::socket socket, std::unique_ptr<ConnectionSlot> slot)
      : ws_(std::move(socket)), slot_(std::move(slot)) {}

  void accept(Request request) {
    ws_.set_option(websocket::stream_base::timeout::suggested(beast::role_type::server));
    ws_.read_message_max(kMaxBridgeMessage);
    // One frame per answer: split into the default 4 KiB frames, a 256 KiB file read reached the page
    // as some 70 messages, each a separate hop through the browser.
    ws_.auto_fragment(false);
    ws_.async_accept(request, [self = shared_from_this()](beast::error_code error) {
      if (!error) self->read();
    });
  }

 private:
  void read() {
    ws_.async_read(buffer_, [self = shared_from_this()](beast::error_code error, std::size_t) {
      if (error) return;
      self->answer();
      self->read();
    });
  }

  void answer() {
    auto data = buffer_.cdata();
    std::string_view frame(static_cast<const char*>(data.data()), data.size());
    BridgeEndpoint& bridge = slot_->shared().parts.bridge;
    BridgeMessage answer = ws_.got_text() ? bridge.answer(std::string(frame)) : bridge.answer_binary(frame);
    buffer_.consume(buffer_.size());
    queued_bytes_ += answer.data.size();
    if (queued_bytes_ > kMaxQueuedAnswers) {
      // A reader that stopped reading: close rather than grow without bound.
      beast::get_lowest_layer(ws_).close();
      return;
    }
    outbox_.push_back(std::move(answer));
    if (outbox_.size() == 1) write_next();
  }

  void write_next() {
    ws_.binary(outbox_.front().binary);
    ws_.async_write(asio::buffer(outbox_.front().data),
                    [self = shared_from_this()](beast::error_code error, std::size_t) {
                      if (error) return;
                      self->queued_bytes_ -= self->outbox_.front().data.size();
                      self->outbox_.pop_front();
                      if (!self->outbox_.empty()) self->write_next();
                    });
  }

  websocket::stream<beast::tcp_stream> ws_;
  std::unique_ptr<ConnectionSlot> slot_;
  beast::flat_buffer buffer_;
  std::deque<BridgeMessage> outbox_;
  std::size_t queued_bytes_ = 0;
};

class HttpSession : public std::enable_shared_from_this<HttpSession> {
 public:
  explicit HttpSession(tcp::socket socket) : stream_(std::move(socket)) {}

  void start(std::unique_ptr<ConnectionSlot> slot) {
    slot_ = std::move(slot);
    read();
  }

  // Its slot went to a newer connection.
  void close() { stream_.close(); }

 private:
  void read() {
    parser_.emplace();
    parser_->header_limit(kMaxHeaderBytes);
    parser_->body_limit(kMaxBodyBytes);
    stream_.expires_after(kRequestTimeout);
    http::async_read(stream_, buffer_, *parser_, [self = shared_from_this()](beast::error_code error, std::size_t) {
      if (error) return;
      self->handle(self->parser_->release());
    });
  }

  ServerShared& shared() { return slot_->shared(); }

  static std::string_view header(const Request& request, http::field field) {
    auto it = request.find(field);
    return it == request.end() ? std::string_view() : std::string_view(it->value().data(), it->value().size());
  }

  // A header that must appear at most once: none when absent, and "" (which
  // matches nothing) when repeated, so a second Host or Origin cannot slip
  // past a check that reads the first.
  static std::optional<std::string_view> unique_header(const Request& request, http::field field) {
    auto count = request.count(field);
    if (count == 0) return std::nullopt;
    return count == 1 ? header(request, field) : std::string_view();
  }

  void handle(Request request) {
    // Only reads exist here; refusing others first keeps them from using up the launch address.
    if (request.method() != http::verb::get) {
      return respond(plain(request, http::status::method_not_allowed, "method not allowed\n"), true);
    }
    std::string_view target(request.target().data(), request.target().size());
    RequestFacts facts{unique_header(request, http::field::host).value_or(""),
                       unique_header(request, http::field::origin), header(request, http::field::cookie), target,
                       websocket::is_upgrade(request)};
    Verdict verdict = shared().gate.check(facts);
    if (verdict == Verdict::Refuse) {
      std::cerr << "[shell] refused a request without our origin or session" << std::endl;
      return respond(plain(request, http::status::forbidden, "forbidden\n"), true);
    }
    slot_->prove();
    // The gate lets a socket through only on the bridge address with its token.
    if (facts.websocket) return upgrade(std::move(request));
    if (verdict == Verdict::ExchangeLaunch) return respond(launch_answer(request), false);
    if (target == "/config.json") {
      auto response = plain(request, http::status::ok, shared().parts.config.to_json().dump());
      response.set(http::field::content_type, "application/json");
      return respond(std::move(response), false);
    }
    if (target.starts_with(kLocalFilePrefix)) return respond_local_file(request, target);
    respond(asset_response(request, target), false);
  }

  // Streamed from the file, so a large picture is never held in memory.
  void respond_local_file(const Request& request, std::string_view target) {
    auto image = shared().parts.data_dir.empty() ? std::nullopt : find_local_image(shared().parts.data_dir, target);
    http::file_body::value_type file;
    beast::error_code error;
    if (image) file.open(image->path.c_str(), beast::file_mode::scan, error);
    if (!image || error) return respond(plain(request, http::status::not_found, "not found\n"), false);
    http::response<http::file_body> response{http::status::ok, request.version()};
    response.set(http::field::content_type, std::string(image->content_type));
    response.set(http::field::cache_control, "no-cache");
    response.body() = std::move(file);
    respond(std::move(response), false);
  }

  void upgrade(Request request) {
    stream_.expires_never();
    std::make_shared<BridgeSession>(stream_.release_socket(), std::move(slot_))->accept(std::move(request));
  }

  Response plain(const Request& request, http::status status, std::string body) {
    Response response{status, request.version()};
    response.set(http::field::content_type, "text/plain; charset=utf-8");
    response.set(http::field::cache_control, "no-store");
    response.body() = std::move(body);
    return response;
  }

  Response launch_answer(const Request& request) {
    // A page of our own moves on to "/": the browser sends a SameSite=Strict
    // cookie only on navigations our origin starts, and the window arrives
    // here from its private launch file. The move also takes the secret out
    // of the address bar, and hands the page its bridge token in the fragment.
    Response response = plain(request, http::status::ok,
                              "<!doctype html><meta charset=\"utf-8\"><title>quorvale</title>"
                              "<meta http-equiv=\"refresh\" content=\"0;url=" +
                                  shared().gate.landing_target() + "\">");
    response.set(http::field::content_type, "text/html; charset=utf-8");
    response.set(http::field::set_cookie, shared().gate.session_cookie());
    if (shared().parts.on_launch_used) shared().parts.on_launch_used();
    return response;
  }

  Response asset_response(const Request& request, std::string_view target) {
    auto asset = shared().parts.assets.find(target);
    if (!asset) {
      if (shared().parts.assets.empty()) {
        return plain(request, http::status::service_unavailable, "the front end was not built into this binary\n");
      }
      return plain(request, http::status::not_found, "not found\n");
    }
    Response response{http::status::ok, request.version()};
    response.set(http::field::content_type, asset->content_type);
    response.set(http::field::cache_control, asset->immutable ? "max-age=31536000, immutable" : "no-cache");
    response.body() = std::string(asset->bytes);
    return response;
  }

  template <class Body>
  void respond(http::response<Body> response, bool close) {
    response.set(http::field::server, "quorvale");
    response.set("Content-Security-Policy", shared().policy);
    response.set("X-Content-Type-Options", "nosniff");
    response.set("X-Frame-Options", "DENY");
    response.set("Referrer-Policy", "no-referrer");
    response.keep_alive(!close && response.keep_alive());
    response.prepare_payload();
    auto held = std::make_shared<http::response<Body>>(std::move(response));
    http::async_write(stream_, *held, [self = shared_from_this(), held](beast::error_code error, std::size_t) {
      if (error || held->need_eof()) {
        beast::error_code ignored;
        self->stream_.socket().shutdown(tcp::socket::shutdown_send, ignored);
        return;
      }
      self->read();
    });
  }

  beast::tcp_stream stream_;
  std::unique_ptr<ConnectionSlot> slot_;
  beast::flat_buffer buffer_;
  std::optional<http::request_parser<http::string_body>> parser_;
};

}  // namespace

LoopbackServer::LoopbackServer(asio::io_context& io, std::uint16_t port, ServerParts parts) : acceptor_(io) {
  tcp::endpoint endpoint(asio::ip::address_v4::loopback(), port);
  acceptor_.open(endpoint.protocol());
  acceptor_.set_option(asio::socket_base::reuse_address(true));
  acceptor_.bind(endpoint);
  acceptor_.listen();
  port_ = acceptor_.local_endpoint().port();
  shared_ = std::make_shared<ServerShared>(port_, std::move(parts));
  accept();
}

LoopbackServer::~LoopbackServer() { stop(); }

std::uint16_t LoopbackServer::port() const { return port_; }

std::string LoopbackServer::launch_url() const { return shared_->gate.launch_url(); }
std::string LoopbackServer::origin() const { return shared_->gate.origin(); }

void LoopbackServer::stop() {
  beast::error_code ignored;
  acceptor_.close(ignored);
}

void LoopbackServer::accept() {
  acceptor_.async_accept([this](beast::error_code error, tcp::socket socket) {
    if (error == asio::error::operation_aborted || !acceptor_.is_open()) return;
    if (!error) {
      auto session = std::make_shared<HttpSession>(std::move(socket));
      auto id = shared_->limiter.admit([weak = std::weak_ptr<HttpSession>(session)] {
        if (auto evicted = weak.lock()) evicted->close();
      });
      // Without a slot the session, and with it the socket, goes away here.
      if (id) session->start(std::make_unique<ConnectionSlot>(shared_, *id));
    }
    accept();
  });
}

}  // namespace quorvale::shell
