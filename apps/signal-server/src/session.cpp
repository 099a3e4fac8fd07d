/*
 * Runs one WebSocket client as a chain of asynchronous callbacks, each holding a shared_ptr that
 * keeps the session alive until it has run. One read is outstanding at a time: its message is
 * charged to the rate limiter, parsed and dispatched, and `stage_` decides what is accepted before
 * the next read starts. Outgoing frames pass through `queue_`, written one by one and bounded by
 * `queued_bytes_`. An accepted session ends in finish, reached when the pending read fails,
 * whether the client left, start_close ended the handshake or abort closed the socket.
 */
#include "session.hpp"

#include "identity_proof.hpp"
#include "log.hpp"

#include <algorithm>

namespace quorvale::signal {
namespace beast = boost::beast;
namespace websocket = beast::websocket;
namespace http = beast::http;

namespace {

// Beast's handshake_timeout covers the opening handshake as well as the closing one, so a client
// that never answers the close frame cannot hold the session.
constexpr auto kCloseHandshakeTimeout = std::chrono::seconds(10);
// Every started this many bytes of a message count as one message against the
// rate, so the rate bounds a client's bytes too; candidates and most offers
// still count once.
constexpr std::size_t kBytesPerMessage = 4096;
// Drops are counted over this long; `burst` of them within it close the connection.
constexpr auto kDropWindow = std::chrono::seconds(10);
// A client whose signal half stays full while it takes no frame for this long
// has stopped reading. A slow link still finishes a 64 KiB frame in this time
// down to about 20 KB/s.
constexpr auto kStalledReaderTimeout = std::chrono::seconds(3);
// A read buffer grown by one large frame is given back above this size.
constexpr std::size_t kKeptReadBuffer = 16 * 1024;

Frame make_frame(std::string text) { return std::make_shared<const std::string>(std::move(text)); }

// Rounds up to whole units: 4096 bytes cost 1, 4097 cost 2, and an empty message still costs 1.
double message_cost(std::size_t bytes) {
  return static_cast<double>(std::max<std::size_t>(1, (bytes + kBytesPerMessage - 1) / kBytesPerMessage));
}

}  // namespace

// Members initialise in declaration order: `context_` refers into what `slot_` keeps alive, so
// `slot_` must stay declared before it, and `context_` before `id_` and `rate_`. Ids start at 1.
Session::Session(beast::tcp_stream stream, ConnectionSlot slot, std::string remote)
    : ws_(std::move(stream)),
      slot_(std::move(slot)),
      context_(slot_.context()),
      id_(++context_.last_session_id),
      remote_(std::move(remote)),
      rate_(context_.config.rate.per_second, context_.config.rate.burst, Clock::now()),
      drops_(kDropWindow),
      last_received_(Clock::now()),
      ping_timer_(ws_.get_executor()),
      handshake_timer_(ws_.get_executor()),
      stall_timer_(ws_.get_executor()) {}

void Session::start(http::request<http::string_body> upgrade) {
  // The WebSocket layer keeps its own timeouts; a deadline left on the TCP stream would cut the
  // connection regardless of them.
  beast::get_lowest_layer(ws_).expires_never();
  websocket::stream_base::timeout timeouts{};
  timeouts.handshake_timeout = kCloseHandshakeTimeout;
  timeouts.idle_timeout = websocket::stream_base::none();  // the ping timer judges liveness
  timeouts.keep_alive_pings = false;
  ws_.set_option(timeouts);
  ws_.read_message_max(kMaxFrameBytes);
  ws_.text(true);
  ws_.async_accept(upgrade, [self = shared_from_this()](beast::error_code ec) { self->on_accept(ec); });
}

void Session::on_accept(beast::error_code ec) {
  if (ec) {
    log_line("refused " + remote_ + ": websocket handshake failed: " + ec.message());
    // finish is not needed here: no timer is armed yet and the registry does not know this
    // session.
    finished_ = true;
    return;
  }
  log_line("connect #" + std::to_string(id_) + " from " + remote_);
  arm_ping();
  arm_handshake_deadline();
  read_next();
}

void Session::read_next() {
  ws_.async_read(read_buffer_, [self = shared_from_this()](beast::error_code ec, std::size_t) { self->on_read(ec); });
}

void Session::on_read(beast::error_code ec) {
  if (ec) {
    if (ec == websocket::error::message_too_big) log_line("refused #" + std::to_string(id_) + ": message too large");
    finish(ec == websocket::error::closed ? "closed by client" : ec.message());
    return;
  }
  // Taken before any check, so even a malformed or rate-limited message proves the client is
  // alive.
  last_received_ = Clock::now();
  if (!ws_.got_text()) {
    refuse("malformed message");
  } else if (!rate_.take(last_received_, message_cost(read_buffer_.size()))) {
    count_drop();
  } else {
    auto data = read_buffer_.cdata();
    // The view points into `read_buffer_`, so the buffer may only be consumed after handle
    // returns.
    handle(std::string_view(static_cast<const char*>(data.data()), data.size()));
  }
  read_buffer_.consume(read_buffer_.size());
  if (read_buffer_.capacity() > kKeptReadBuffer) read_buffer_.shrink_to_fit();
  // Reading goes on while `closing_` is set, because the failing read is what calls finish.
  if (!finished_) read_next();
}

void Session::count_drop() {
  // One notice per window; a client that keeps going is cut off.
  auto drops = drops_.add(last_received_);
  if (drops == 1) refuse("rate limit exceeded");
  if (drops >= context_.config.rate.burst) refuse_and_close("rate limit exceeded");
}

void Session::handle(std::string_view text) {
  if (closing_) return;
  auto message = parse_client_message(text);
  if (!message) {
    refuse(message.error().message);
    return;
  }
  std::visit([this](auto& typed) { handle_message(typed); }, *message);
}

void Session::handle_message(RegisterMessage& message) {
  if (stage_ != Stage::connected) {
    refuse("already registered");
    return;
  }
  // Only a claim until the signature is checked; nothing reaches the registry before that.
  registration_ = std::move(message);
  nonce_ = make_nonce_hex();
  stage_ = Stage::challenged;
  send(make_frame(challenge_message(nonce_)));
}

void Session::handle_message(const ChallengeResponseMessage& message) {
  if (stage_ != Stage::challenged) {
    refuse(stage_ == Stage::connected ? "not registered" : "already verified");
    return;
  }
  // Peer id and nonce come from the session, so the response supplies nothing but the signature.
  if (!verify_challenge(registration_.peer_id, nonce_, message.signature_hex)) {
    refuse_and_close("challenge verification failed");
    return;
  }
  // The registry is handed a raw `this`, which finish takes back by id. `stage_` becomes proven
  // only after add succeeds, so finish removes just the sessions that were added.
  auto added = context_.registry.add(Member{id_, registration_.peer_id, registration_.display_name,
                                            registration_.device_id, registration_.geo, slot_.source(), this});
  if (!added) {
    refuse_and_close(added.error().message);
    return;
  }
  nonce_.clear();
  stage_ = Stage::proven;
  handshake_timer_.cancel();
  log_line("verified #" + std::to_string(id_) + " as " + peer8(registration_.peer_id));
  welcome();
}

void Session::welcome() {
  // Runs after proof only, so an unproven client gets neither the peer list nor relay credentials.
  for (auto& frame : context_.registry.peer_list_for(id_, half_queue())) send(std::move(frame));
  auto servers = ice_servers_for(context_.config.ice_servers, context_.config.turn, registration_.peer_id,
                                 std::chrono::system_clock::now());
  send(make_frame(ice_servers_message(servers)));
  send(context_.registry.network_map());
}

// Nothing left to do: on_read has already refreshed `last_received_`, which the ping timer checks.
void Session::handle_message(const PongMessage&) {}

void Session::handle_message(const SignalMessage& message) {
  if (stage_ != Stage::proven) {
    refuse("not verified");
    return;
  }
  auto routed = context_.registry.route_signal(id_, message.target_peer_id, message.payload);
  if (!routed) refuse(routed.error().message);
}

void Session::handle_message(const GeoUpdateMessage& message) {
  if (stage_ == Stage::connected) {
    refuse("not registered");
    return;
  }
  // Before proof the new position is only stored, and the later registry add picks it up from
  // here.
  registration_.geo = message.geo;
  if (stage_ == Stage::proven) context_.registry.update_geo(id_, message.geo);
}

void Session::send(Frame frame) {
  if (closing_ || finished_) return;
  // The frame being written still counts, as its bytes are subtracted only when its write
  // completes.
  if (queued_bytes_ + frame->size() > context_.config.max_send_queue_bytes) {
    abort("send queue overflow");
    return;
  }
  queued_bytes_ += frame->size();
  queue_.push_back(std::move(frame));
  if (!writing_) write_next();
}

// Returns false when the frame does not fit. With a 1,000,000-byte limit, a relayed frame that
// would bring the queue above 500,000 is turned down, while send still accepts the server's own
// frames up to the full limit.
bool Session::relay(Frame frame) {
  if (closing_ || finished_) return true;  // on its way out; its peer-left follows
  if (queued_bytes_ + frame->size() > half_queue()) {
    watch_for_stall();
    return false;
  }
  send(std::move(frame));
  return true;
}

// Call only when no write is running and the queue is not empty. The front frame stays queued
// until the write completes, since the buffer points into its string.
void Session::write_next() {
  writing_ = true;
  ws_.async_write(boost::asio::buffer(*queue_.front()), [self = shared_from_this()](beast::error_code ec, std::size_t) {
    self->writing_ = false;
    if (ec || self->queue_.empty()) return;  // a failed write ends the read too
    ++self->frames_written_;
    self->queued_bytes_ -= self->queue_.front()->size();
    self->queue_.pop_front();
    if (!self->queue_.empty()) {
      self->write_next();
    } else if (self->closing_) {
      self->start_close();
    }
  });
}

void Session::refuse(std::string_view reason) {
  if (closing_ || finished_) return;
  log_line("refused #" + std::to_string(id_) + ": " + std::string(reason));
  send(make_frame(error_message(reason)));
}

void Session::refuse_and_close(std::string_view reason) {
  if (closing_ || finished_) return;
  // Must come before `closing_` is set, because send ignores frames from then on. The write it
  // starts calls start_close once the queue is empty.
  refuse(reason);
  closing_ = true;
  close_reason_ = reason;
  if (!writing_) start_close();
}

void Session::close_superseded() { refuse_and_close("replaced by a newer connection of this device"); }

void Session::start_close() {
  ws_.async_close(websocket::close_code::policy_error, [self = shared_from_this()](beast::error_code) {});
}

// Ends the session without waiting for queued frames or a close handshake. It tests `finished_`
// but not `closing_`, so the ping timer can still cut off a silent client whose orderly close is
// stuck behind unsent frames.
void Session::abort(std::string_view reason) {
  if (finished_) return;
  log_line("dropped #" + std::to_string(id_) + ": " + std::string(reason));
  closing_ = true;
  close_reason_ = reason;
  drop_queue();
  beast::get_lowest_layer(ws_).close();  // pending operations end with operation_aborted
}

void Session::drop_queue() {
  // The frame being written must outlive the write operation.
  while (queue_.size() > (writing_ ? 1 : 0)) {
    queued_bytes_ -= queue_.back()->size();
    queue_.pop_back();
  }
}

void Session::finish(std::string_view reason) {
  if (finished_) return;
  // Set first, so that a frame sent to this session while the registry removes it is ignored.
  finished_ = true;
  ping_timer_.cancel();
  handshake_timer_.cancel();
  stall_timer_.cancel();
  drop_queue();
  if (stage_ == Stage::proven) context_.registry.remove(id_);
  std::string who = stage_ == Stage::proven ? " (" + peer8(registration_.peer_id) + ")" : "";
  // A reason recorded by refuse_and_close or abort wins over the read error, which is then only
  // its consequence.
  log_line("disconnect #" + std::to_string(id_) + who + ": " +
           (close_reason_.empty() ? std::string(reason) : close_reason_));
}

void Session::arm_ping() {
  ping_timer_.expires_after(context_.config.ping_interval);
  ping_timer_.async_wait([self = shared_from_this()](beast::error_code ec) {
    if (ec || self->finished_) return;
    auto silent_for = Clock::now() - self->last_received_;
    // With an interval of 30 s and a grace of 10 s, more than 70 s of silence is fatal. The check
    // runs only on ticks, so a client last heard at one tick survives the next two and is dropped
    // at the third, after 90 s.
    if (silent_for > 2 * self->context_.config.ping_interval + self->context_.config.heartbeat_grace) {
      self->abort("heartbeat timeout");
      return;
    }
    self->send(make_frame(ping_message()));
    self->arm_ping();
  });
}

void Session::arm_handshake_deadline() {
  handshake_timer_.expires_after(context_.config.handshake_timeout);
  handshake_timer_.async_wait([self = shared_from_this()](beast::error_code ec) {
    // Cancelling cannot recall a handler that is already queued, so the stage is checked again
    // here.
    if (ec || self->finished_ || self->stage_ == Stage::proven) return;
    self->refuse_and_close("identity not proven in time");
  });
}

void Session::watch_for_stall() {
  // A running watch is not restarted; otherwise a steady stream of refused signals would push the
  // deadline back forever.
  if (watching_stall_) return;
  watching_stall_ = true;
  stall_timer_.expires_after(kStalledReaderTimeout);
  stall_timer_.async_wait([self = shared_from_this(), written = frames_written_](beast::error_code ec) {
    self->watching_stall_ = false;
    // One completed frame since the watch began is enough to keep the client.
    if (!ec && !self->finished_ && self->frames_written_ == written) self->abort("stopped reading");
  });
}

}  // namespace quorvale::signal
