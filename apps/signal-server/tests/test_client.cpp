/*
 * Implements the test identity and the WebSocket client. The constructor connects and shakes hands
 * synchronously, starts the first read, and only then hands the io_context to its own thread. From
 * there each completed read queues a frame and starts the next, while the test thread waits on the
 * condition variable. Queue and flags are shared under the mutex, and work on the stream is posted
 * to the client's thread. Joining follows a fixed order: register, challenge, signed response,
 * peer list.
 */
#include "test_client.hpp"

#include <sodium.h>
#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>

#include <future>
#include <stdexcept>

namespace quorvale::signal::testing {
namespace beast = boost::beast;
namespace asio = boost::asio;

namespace {

// Two digits make one byte, so a 64-digit nonce becomes 32 bytes.
std::string from_hex(const std::string& hex) {
  std::string bytes(hex.size() / 2, '\0');
  sodium_hex2bin(reinterpret_cast<unsigned char*>(bytes.data()), bytes.size(), hex.data(), hex.size(), nullptr, nullptr,
                 nullptr);
  return bytes;
}

std::string signature_hex(const std::array<unsigned char, 64>& secret_key, const std::string& message) {
  unsigned char signature[crypto_sign_BYTES];
  crypto_sign_detached(signature, nullptr, reinterpret_cast<const unsigned char*>(message.data()), message.size(),
                       secret_key.data());
  // 128 digits and the terminator that sodium_bin2hex writes.
  char hex[2 * crypto_sign_BYTES + 1];
  sodium_bin2hex(hex, sizeof hex, signature, sizeof signature);
  return hex;
}

}  // namespace

TestIdentity TestIdentity::from_seed(unsigned char seed, unsigned char variant) {
  // A repeated call returns 1, so only a negative result means failure.
  if (sodium_init() < 0) throw std::runtime_error("libsodium failed to initialise");
  // Search seeds until the public key starts with the wanted byte; cheap and stable.
  std::array<unsigned char, 32> seed_bytes{};
  std::array<unsigned char, 32> public_key{};
  TestIdentity identity;
  // About one key in 256 starts with a given byte, so some hundreds of tries are typical. The
  // tries depend only on seed and variant, so the same arguments give the same identity.
  for (unsigned counter = 0;; ++counter) {
    seed_bytes[0] = seed;
    // The counter is spread over two bytes: 300 is 0x012C and gives 0x2C here and 0x01 in the
    // next.
    seed_bytes[1] = static_cast<unsigned char>(counter);
    seed_bytes[2] = static_cast<unsigned char>(counter >> 8);
    seed_bytes[3] = variant;
    crypto_sign_seed_keypair(public_key.data(), identity.secret_key.data(), seed_bytes.data());
    if (public_key[0] == seed) break;
  }
  char hex[65];
  sodium_bin2hex(hex, sizeof hex, public_key.data(), public_key.size());
  identity.peer_id = hex;
  identity.display_name = "user-" + identity.peer_id.substr(0, 4);
  return identity;
}

std::string TestIdentity::sign_challenge(const std::string& nonce_hex) const {
  return signature_hex(secret_key, "quorvale-challenge-v1:" + from_hex(nonce_hex));
}

std::string TestIdentity::sign_bare_nonce(const std::string& nonce_hex) const {
  return signature_hex(secret_key, from_hex(nonce_hex));
}

TestClient::TestClient(std::uint16_t port, const std::string& target, const std::string& source) : ws_(io_) {
  asio::ip::tcp::endpoint endpoint(asio::ip::make_address("127.0.0.1"), port);
  // The socket is opened and bound by hand because the source address must be set before
  // connecting. Port 0 lets the kernel pick one.
  auto& socket = beast::get_lowest_layer(ws_).socket();
  socket.open(endpoint.protocol());
  socket.bind({asio::ip::make_address(source), 0});
  socket.connect(endpoint);
  ws_.handshake("127.0.0.1:" + std::to_string(port), target);
  ws_.text(true);
  read_next();
  thread_ = std::thread([this] { io_.run(); });
}

TestClient::~TestClient() {
  // Closing on the client's own thread makes the pending read complete with an error. Releasing
  // the work guard then lets run() return, which the join below waits for.
  asio::post(io_, [this] {
    beast::error_code ignored;
    beast::get_lowest_layer(ws_).socket().close(ignored);
    keep_running_.reset();
  });
  thread_.join();
}

void TestClient::read_next() {
  read_pending_ = true;
  ws_.async_read(buffer_, [this](beast::error_code ec, std::size_t) {
    // A read error marks the connection closed but leaves earlier frames in the queue, so they can
    // still be received.
    std::lock_guard lock(mutex_);
    read_pending_ = false;
    if (ec) {
      closed_ = true;
    } else {
      frames_.push_back(beast::buffers_to_string(buffer_.data()));
      // Without this the next message would be appended to the one already taken.
      buffer_.consume(buffer_.size());
    }
    arrived_.notify_all();
    // The lock is still held here. That is fine because async_read never runs its handler from
    // within the call.
    if (!ec && reading_) read_next();
  });
}

void TestClient::write(const std::string& data, bool text) {
  std::promise<beast::error_code> written;
  // Capturing by reference works because the caller blocks on the future until this has run. The
  // write blocks the client's thread, so no frame is read meanwhile.
  asio::post(io_, [&] {
    beast::error_code ec;
    ws_.text(text);
    ws_.write(asio::buffer(data), ec);
    written.set_value(ec);
  });
  auto ec = written.get_future().get();
  if (ec) throw std::runtime_error("test client write failed: " + ec.message());
}

std::optional<json> TestClient::receive(std::chrono::milliseconds timeout) {
  std::unique_lock lock(mutex_);
  if (!arrived_.wait_for(lock, timeout, [&] { return !frames_.empty() || closed_; })) return std::nullopt;
  // Reached when the connection closed with nothing left to deliver.
  if (frames_.empty()) return std::nullopt;
  auto text = std::move(frames_.front());
  frames_.pop_front();
  return json::parse(text);
}

std::optional<json> TestClient::receive_type(const std::string& type, std::chrono::milliseconds timeout) {
  // One deadline covers all skipped frames, so a steady stream of maps cannot stretch the wait.
  // Skipped frames are lost to later calls.
  auto deadline = std::chrono::steady_clock::now() + timeout;
  while (true) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left <= 0ms) return std::nullopt;
    auto message = receive(left);
    if (!message) return std::nullopt;
    if ((*message)["type"] == type) return message;
  }
}

bool TestClient::wait_closed(std::chrono::milliseconds timeout) {
  std::unique_lock lock(mutex_);
  return arrived_.wait_for(lock, timeout, [&] { return closed_; });
}

std::string TestClient::register_as(const TestIdentity& identity, const std::string& device_id, const json& geo) {
  json message = {{"type", "register"},
                  {"peerId", identity.peer_id},
                  {"displayName", identity.display_name},
                  {"deviceId", device_id}};
  // A null position leaves the key out instead of sending null.
  if (!geo.is_null()) message["geo"] = geo;
  send(message);
  auto challenge = receive_type("challenge");
  if (!challenge) throw std::runtime_error("no challenge after register");
  return (*challenge)["nonce"].get<std::string>();
}

json TestClient::join(const TestIdentity& identity, const std::string& device_id, const json& geo) {
  auto nonce = register_as(identity, device_id, geo);
  send({{"type", "challenge-response"}, {"signature", identity.sign_challenge(nonce)}});
  auto list = receive_type("peer-list");
  if (!list) throw std::runtime_error("no peer-list after proof");
  return *list;
}

void TestClient::stop_reading() {
  std::lock_guard lock(mutex_);
  // Only stops the next read from being started; the one in progress still completes and queues
  // its frame.
  reading_ = false;
}

void TestClient::resume_reading() {
  asio::post(io_, [this] {
    std::lock_guard lock(mutex_);
    reading_ = true;
    // A stream allows one read at a time, so a new one starts only if the last has finished.
    // Otherwise its handler sees the flag and carries on.
    if (!read_pending_) read_next();
  });
}

}  // namespace quorvale::signal::testing
