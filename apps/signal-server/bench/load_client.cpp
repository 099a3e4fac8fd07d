// Load client for quorvale-signal: holds many idle connections on loopback,
// reads the server's memory from /proc and measures how long a "signal" takes
// from one proven client to another. Given several ports (the nodes of one
// network), it spreads the connections over them and measures signals from
// the first node to the receiver's. Prints figures; asserts nothing.
#include "identity_proof.hpp"

#include <sodium.h>
#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace beast = boost::beast;
namespace asio = boost::asio;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;
using json = nlohmann::json;
using Clock = std::chrono::steady_clock;

namespace {

// The deadline is a budget shared by the phases: with 180 seconds, opening the connections may
// take 90 and the relays 90, while the fleet thread serves for up to 180.
struct Options {
  std::string host = "127.0.0.1";
  std::vector<std::uint16_t> ports;
  // Where the receiving client of the relay measurement connects; 0: the first port.
  std::uint16_t receiver_port = 0;
  std::size_t connections = 10000;
  std::size_t relays = 2000;
  std::vector<int> server_pids;
  std::chrono::seconds deadline{180};
};

// The number of connection attempts the fleet starts with; each one that ends makes room for the
// next.
constexpr std::size_t kConnectsInFlight = 256;

// sodium_bin2hex writes two digits per byte and a closing NUL, so 32 bytes need a buffer of 65
// characters; pop_back() then drops the NUL and leaves 64.
std::string random_hex(std::size_t bytes) {
  std::vector<unsigned char> raw(bytes);
  randombytes_buf(raw.data(), raw.size());
  std::string hex(bytes * 2 + 1, '\0');
  sodium_bin2hex(hex.data(), hex.size(), raw.data(), raw.size());
  hex.pop_back();
  return hex;
}

// Reads a line such as "VmRSS:    2048 kB": stoul skips the blanks after the six-character label
// and stops at the unit, and 2048 * 1024 gives 2097152 bytes. A process that has gone counts as 0,
// because its status file cannot be opened.
std::size_t resident_bytes(int pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmRSS:", 0) == 0) return std::stoul(line.substr(6)) * 1024;
  }
  return 0;
}

// One idle client: registers under a random id it never proves, then only
// answers pings, as a quiet browser tab would.
class IdleConnection : public std::enable_shared_from_this<IdleConnection> {
 public:
  IdleConnection(asio::io_context& io, const tcp::endpoint& endpoint, std::string host, std::function<void(bool)> done)
      : ws_(io), endpoint_(endpoint), host_(std::move(host)), done_(std::move(done)) {}

  // Needs an object already owned by a shared_ptr. The handlers hold `self`, so a pending
  // operation is what keeps the connection alive once launch() has returned.
  void start() {
    // One limit of 30 seconds covers both the connect and the handshake. It is lifted after the
    // handshake, or it would cut the connection for being idle.
    beast::get_lowest_layer(ws_).expires_after(std::chrono::seconds(30));
    beast::get_lowest_layer(ws_).async_connect(endpoint_, [self = shared_from_this()](beast::error_code ec) {
      if (ec) return self->report(false);
      self->ws_.async_handshake(self->host_, "/", [self](beast::error_code ec) {
        if (ec) return self->report(false);
        beast::get_lowest_layer(self->ws_).expires_never();
        self->ws_.text(true);
        self->outgoing_ = json{
            {"type", "register"},
            {"peerId", random_hex(32)},
            {"displayName", "idle"},
            {"deviceId",
             random_hex(16)}}.dump();
        // The read starts while this write is still going on, which Beast allows: one read and one
        // write may overlap. The connection is reported as held once the handshake is done,
        // without waiting for an answer to the registration.
        self->write();
        self->report(true);
        self->read();
      });
    });
  }

 private:
  void report(bool ok) {
    // Empties done_ before calling it, so the outcome is reported at most once.
    if (done_) std::exchange(done_, nullptr)(ok);
  }

  void read() {
    ws_.async_read(buffer_, [self = shared_from_this()](beast::error_code ec, std::size_t) {
      // Starting no further read drops the last `self` once no write is pending, and the
      // connection is destroyed.
      if (ec) return;
      // Searched as raw text and not parsed, so it counts on the server writing the field without
      // blanks.
      bool ping = beast::buffers_to_string(self->buffer_.data()).find(R"("type":"ping")") != std::string::npos;
      self->buffer_.consume(self->buffer_.size());
      // A stream takes one write at a time, and outgoing_ must not change while a write is still
      // sending from it.
      if (ping && !self->writing_) {
        self->outgoing_ = R"({"type":"pong"})";
        self->write();
      }
      self->read();
    });
  }

  void write() {
    writing_ = true;
    ws_.async_write(asio::buffer(outgoing_),
                    [self = shared_from_this()](beast::error_code, std::size_t) { self->writing_ = false; });
  }

  websocket::stream<beast::tcp_stream> ws_;
  tcp::endpoint endpoint_;
  std::string host_;
  std::function<void(bool)> done_;
  beast::flat_buffer buffer_;
  std::string outgoing_;
  bool writing_ = false;
};

// Opens connections with a bounded number of handshakes in flight.
class IdleFleet {
 public:
  // Keeps a reference, so the options must outlive the fleet.
  IdleFleet(asio::io_context& io, const Options& options) : io_(io), options_(options) {}

  void start() {
    for (std::size_t i = 0; i < kConnectsInFlight; ++i) launch();
  }
  std::size_t held() const { return held_; }
  std::size_t failed() const { return failed_; }
  // Failures count too, so the wait in main ends even when some connections cannot be opened.
  bool settled() const { return held_ + failed_ >= options_.connections; }

 private:
  void launch() {
    if (launched_ >= options_.connections) return;
    // Deals the connections out in turn: with three ports, numbers 0, 1, 2 and 3 go to the first,
    // second, third and first port.
    auto port = options_.ports[launched_ % options_.ports.size()];
    ++launched_;
    auto host = options_.host + ":" + std::to_string(port);
    tcp::endpoint endpoint(asio::ip::make_address(options_.host), port);
    // The callback launches a successor for success and failure alike, which keeps the attempts in
    // flight at or below kConnectsInFlight. It uses `this`, so the fleet must exist for as long as
    // `io` runs.
    std::make_shared<IdleConnection>(io_, endpoint, host, [this](bool ok) {
      ++(ok ? held_ : failed_);
      launch();
    })->start();
  }

  asio::io_context& io_;
  const Options& options_;
  std::size_t launched_ = 0;
  std::size_t held_ = 0;
  std::size_t failed_ = 0;
};

// A blocking client that proves its identity, for the relay measurement.
class ProvenClient {
 public:
  // Goes through the whole proof before returning: register, sign the server's challenge, wait for
  // the peer list. The peer id is the public key in hex, 64 digits and a NUL, so the signature can
  // be checked against the id itself. A step that fails throws, so a constructed client is a
  // proven one.
  ProvenClient(const Options& options, std::uint16_t port) : ws_(io_) {
    std::array<unsigned char, crypto_sign_PUBLICKEYBYTES> public_key{};
    crypto_sign_keypair(public_key.data(), secret_key_.data());
    char hex[65];
    sodium_bin2hex(hex, sizeof hex, public_key.data(), public_key.size());
    peer_id_ = hex;
    beast::get_lowest_layer(ws_).connect(tcp::endpoint(asio::ip::make_address(options.host), port));
    // Turns off Nagle's algorithm, which could hold back small messages and distort the latencies.
    beast::get_lowest_layer(ws_).socket().set_option(tcp::no_delay(true));
    ws_.handshake(options.host + ":" + std::to_string(port), "/");
    ws_.text(true);
    send({{"type", "register"}, {"peerId", peer_id_}, {"displayName", "bench"}, {"deviceId", random_hex(16)}});
    auto challenge = next("challenge");
    if (!challenge) throw std::runtime_error("no challenge from the server");
    auto signed_bytes = quorvale::signal::challenge_signed_bytes((*challenge)["nonce"].get<std::string>());
    unsigned char signature[crypto_sign_BYTES];
    crypto_sign_detached(signature, nullptr, reinterpret_cast<const unsigned char*>(signed_bytes.data()),
                         signed_bytes.size(), secret_key_.data());
    char signature_hex[2 * crypto_sign_BYTES + 1];
    sodium_bin2hex(signature_hex, sizeof signature_hex, signature, sizeof signature);
    send({{"type", "challenge-response"}, {"signature", signature_hex}});
    if (!next("peer-list")) throw std::runtime_error("the server did not accept the proof");
  }

  const std::string& peer_id() const { return peer_id_; }

  void send(const json& message) { ws_.write(asio::buffer(message.dump())); }

  // The next message of this type, answering pings met on the way; nullopt
  // when none comes in time (the client is unusable afterwards).
  std::optional<json> next(const std::string& type, std::chrono::milliseconds timeout = std::chrono::seconds(5)) {
    // Fixed once for the whole call, so pings and other messages met on the way do not extend the
    // wait.
    auto deadline = Clock::now() + timeout;
    while (true) {
      buffer_.consume(buffer_.size());
      bool done = false;
      beast::error_code result;
      ws_.async_read(buffer_, [&](beast::error_code ec, std::size_t) {
        done = true;
        result = ec;
      });
      // A context that ran out of work stays stopped, and run_until would return at once without
      // this.
      io_.restart();
      io_.run_until(deadline);
      // After a timeout the read is still pending and its handler refers to `done` and `result`,
      // which are about to go out of scope, so io_ must not run again.
      if (!done || result) return std::nullopt;
      auto message = json::parse(beast::buffers_to_string(buffer_.data()));
      // Messages of another type are dropped, so callers must ask for types in the order in which
      // they arrive.
      if (message["type"] == type) return message;
      if (message["type"] == "ping") send({{"type", "pong"}});
      if (message["type"] == "error") std::printf("server error: %s\n", message["message"].dump().c_str());
    }
  }

 private:
  asio::io_context io_;
  websocket::stream<beast::tcp_stream> ws_;
  beast::flat_buffer buffer_;
  std::array<unsigned char, crypto_sign_SECRETKEYBYTES> secret_key_{};
  std::string peer_id_;
};

json offer(std::size_t seq) { return {{"type", "offer"}, {"sdp", "v=0 seq " + std::to_string(seq)}}; }

void measure_relays(const Options& options) {
  // The sender connects first, so that the receiver's arrival reaches it as "peer-joined".
  ProvenClient sender(options, options.ports.front());
  ProvenClient receiver(options, options.receiver_port ? options.receiver_port : options.ports.front());
  // Another node learns of the receiver through the network: the sender is told when it has.
  if (!sender.next("peer-joined", std::chrono::seconds(30))) {
    std::printf("the sender never saw the receiver\n");
    return;
  }
  std::vector<double> micros;
  micros.reserve(options.relays);
  auto stop_at = Clock::now() + options.deadline / 2;
  for (std::size_t i = 0; i < options.relays && Clock::now() < stop_at; ++i) {
    // One signal is under way at a time, so the figure is latency and not throughput. It includes
    // building the JSON on the sending side and parsing it on the receiving side.
    auto started = Clock::now();
    sender.send({{"type", "signal"}, {"targetPeerId", receiver.peer_id()}, {"payload", offer(i)}});
    if (!receiver.next("signal")) {
      std::printf("a signal was lost after %zu relays; stopping\n", i);
      break;
    }
    micros.push_back(std::chrono::duration<double, std::micro>(Clock::now() - started).count());
  }
  if (micros.empty()) return;
  std::sort(micros.begin(), micros.end());
  // Picks from the sorted samples by rank: with 10 of them the median is index 5, and p99 is 9.9
  // cut to index 9. The min() keeps the index inside the vector.
  auto at = [&](double q) { return micros[std::min(micros.size() - 1, static_cast<std::size_t>(q * micros.size()))]; };
  std::printf("signal relay latency over %zu relays: median %.0f us, p99 %.0f us, max %.0f us\n", micros.size(),
              at(0.5), at(0.99), micros.back());
}

bool parse_options(int argc, char** argv, Options& options) {
  for (int i = 1; i + 1 < argc; i += 2) {
    std::string key = argv[i];
    std::string value = argv[i + 1];
    std::size_t number = 0;
    // Numeric only if the whole value was consumed: "12x" parses as 12 but stops early, and "-1"
    // fails because the type is unsigned. A number out of range matches no branch below and ends
    // in the usage text.
    auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), number);
    bool numeric = ec == std::errc() && end == value.data() + value.size();
    if (key == "--host")
      options.host = value;
    else if (key == "--port" && numeric && number > 0 && number < 65536)
      options.ports.push_back(static_cast<std::uint16_t>(number));
    else if (key == "--receiver-port" && numeric && number > 0 && number < 65536)
      options.receiver_port = static_cast<std::uint16_t>(number);
    else if (key == "--connections" && numeric && number <= 100000)
      options.connections = number;
    else if (key == "--relays" && numeric && number <= 1000000)
      options.relays = number;
    else if (key == "--server-pid" && numeric)
      options.server_pids.push_back(static_cast<int>(number));
    else if (key == "--deadline" && numeric && number > 0 && number <= 3600)
      options.deadline = std::chrono::seconds(number);
    else
      return false;
  }
  // At least one port is required, since launch() takes a remainder by their number. The host must
  // begin with "127.", which keeps the load on loopback.
  return !options.ports.empty() && options.host.rfind("127.", 0) == 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::setvbuf(stdout, nullptr, _IOLBF, 0);  // figures show as they come, even through a pipe
  Options options;
  // sodium_init must come before the random ids and keys; it returns 1 when already initialised,
  // so only a negative value is a failure.
  if (!parse_options(argc, argv, options) || sodium_init() < 0) {
    std::fprintf(stderr,
                 "usage: quorvale-signal-load --port N [--port N...] [--receiver-port N] [--host 127.x.x.x] "
                 "[--connections N] [--relays N] [--server-pid PID...] [--deadline SECONDS]\n");
    return 2;
  }
  // Every node of the network together.
  auto servers_rss = [&] {
    std::size_t total = 0;
    for (int pid : options.server_pids) total += resident_bytes(pid);
    return total;
  };
  // Read before the first connection opens, so that the later difference is the growth under load.
  auto rss_before = servers_rss();

  asio::io_context io(1);
  IdleFleet fleet(io, options);
  fleet.start();
  auto started = Clock::now();
  // The loop below runs `io` in slices of 100 ms, so that both conditions are looked at again
  // between slices.
  auto stop_at = started + options.deadline / 2;
  while (!fleet.settled() && Clock::now() < stop_at) io.run_for(std::chrono::milliseconds(100));
  std::printf("connections held: %zu of %zu (%zu failed) in %.1f s\n", fleet.held(), options.connections,
              fleet.failed(), std::chrono::duration<double>(Clock::now() - started).count());

  // Keep the fleet served (pongs) while the relay clients run on this thread.
  auto guard = asio::make_work_guard(io);
  // From here on only this thread runs `io`, so the fleet's handlers still run one after another
  // and need no locks.
  std::thread fleet_thread([&] { io.run_for(options.deadline); });
  // A connection counts as held while its registration is still being written; the pause lets the
  // last ones reach the server before memory is read.
  std::this_thread::sleep_for(std::chrono::seconds(1));
  if (!options.server_pids.empty()) {
    auto rss_after = servers_rss();
    // min() keeps the unsigned subtraction from wrapping when memory has shrunk, and a fleet that
    // holds nothing gives 0 instead of a division by zero. Growing from 50 to 130 MiB with 10000
    // connections gives about 8.2 KiB each.
    double per_connection = fleet.held() ? double(rss_after - std::min(rss_before, rss_after)) / fleet.held() : 0;
    std::printf("server RSS: %.1f MiB before, %.1f MiB holding connections, %.1f KiB per connection\n",
                rss_before / 1048576.0, rss_after / 1048576.0, per_connection / 1024.0);
  }
  measure_relays(options);
  // Idle reads would keep `io` busy until the deadline even without the guard, so stop() is what
  // lets the thread return early. The join must follow, because destroying a joinable thread ends
  // the program.
  guard.reset();
  io.stop();
  fleet_thread.join();
  return 0;
}
