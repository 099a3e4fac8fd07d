/*
 * Pushes the server past its limits and checks that it refuses, drops or closes as configured
 * without harming other clients. Covered are frame size and format, message rate, connection
 * count, send backlog, slow or invalid requests and missing heartbeats. Each test lowers the limit
 * it needs in its own config, so it is reached quickly. Many tests keep a second client to show
 * that service goes on.
 */
#include "http_get.hpp"
#include "protocol.hpp"
#include "running_server.hpp"
#include "test_client.hpp"

#include <gtest/gtest.h>

#include <fstream>

// gcc names AddressSanitizer with a macro, clang with a feature test.
#if defined(__SANITIZE_ADDRESS__)
#define QUORVALE_ADDRESS_SANITIZER
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QUORVALE_ADDRESS_SANITIZER
#endif
#endif

namespace quorvale::signal::testing {
namespace {

// The VmRSS line gives kilobytes after a 6-character label, so "VmRSS:  2048 kB" becomes 2048 *
// 1024 bytes. The result is 0 where the file or the line is missing.
std::size_t resident_bytes() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmRSS:", 0) == 0) return std::stoul(line.substr(6)) * 1024;
  }
  return 0;
}

json offer(std::size_t sdp_size) { return {{"type", "offer"}, {"sdp", std::string(sdp_size, 's')}}; }

TEST(Limits, BadFramesAreRefusedAndTheConnectionStays) {
  RunningServer server;
  TestClient client(server.port());
  struct Case {
    std::string frame;
    bool binary;
    std::string error;
  };
  // The first frame is a valid pong except for its length: the JSON around the padding takes it 24
  // characters over kMaxFrameChars. The last is a valid pong too, refused only because it is sent
  // as binary.
  const Case cases[] = {
      {R"({"type":"pong","pad":")" + std::string(kMaxFrameChars, 'x') + R"("})", false, "message too large"},
      {"{not json", false, "malformed message"},
      {R"({"type":"hello"})", false, "unknown message type"},
      {R"({"type":"pong"})", true, "malformed message"},
  };
  for (const auto& c : cases) {
    if (c.binary)
      client.send_binary(c.frame);
    else
      client.send_text(c.frame);
    auto error = client.receive_type("error");
    ASSERT_TRUE(error) << c.error;
    EXPECT_EQ((*error)["message"], c.error);
  }
  // Joins on the same connection, which shows that the four refusals neither closed it nor left it
  // in a bad state.
  client.join(TestIdentity::from_seed(0x10));
}

TEST(Limits, FrameBeyondAnyValidSizeClosesOnlyThatConnection) {
  RunningServer server;
  TestClient bystander(server.port());
  bystander.join(TestIdentity::from_seed(0x10));
  TestClient flooder(server.port());
  try {
    // One byte over the limit. Unlike the oversized text in the previous test, this costs the
    // client its connection.
    flooder.send_text(std::string(kMaxFrameBytes + 1, ' '));
  } catch (const std::exception&) {
    // The server may close before the whole frame is written.
  }
  EXPECT_TRUE(flooder.wait_closed());
  TestClient newcomer(server.port());
  // The newcomer's list holds the bystander alone, so both the server and the bystander's
  // connection survived.
  EXPECT_EQ(newcomer.join(TestIdentity::from_seed(0x20))["peers"].size(), 1u);
}

TEST(Limits, FloodingClientIsToldThenCutOff) {
  auto config = test_config();
  config.rate = {1, 5};
  RunningServer server(config);
  TestClient client(server.port());
  // Five messages use up the burst, and at one per second hardly anything is regained before the
  // sixth arrives.
  for (int i = 0; i < 5; ++i) client.send({{"type", "pong"}});
  client.send({{"type", "pong"}});
  auto error = client.receive_type("error");
  ASSERT_TRUE(error);
  EXPECT_EQ((*error)["message"], "rate limit exceeded");
  EXPECT_FALSE(client.wait_closed(200ms)) << "one excess message only drops that message";
  // Keeping on after the warning is what gets the client cut off.
  for (int i = 0; i < 10; ++i) client.send({{"type", "pong"}});
  EXPECT_TRUE(client.wait_closed());
}

TEST(Limits, ConnectionsBeyondTheLimitAreTurnedAway) {
  auto config = test_config();
  config.max_connections = 2;
  RunningServer server(config);
  auto first = std::make_unique<TestClient>(server.port());
  TestClient second(server.port());
  // The server refuses during the connection setup, so the client's constructor throws.
  EXPECT_THROW(TestClient third(server.port()), std::exception);
  // A plain HTTP request needs a slot as well, so even /health answers 503 while both are taken.
  EXPECT_EQ(http_get(server.port(), "/health").result_int(), 503);

  first.reset();
  // The slot is given back once the server has seen the close.
  for (int attempt = 0; attempt < 50; ++attempt) {
    try {
      TestClient again(server.port());
      return;
    } catch (const std::exception&) {
      std::this_thread::sleep_for(20ms);
    }
  }
  FAIL() << "a freed slot was never reused";
}

TEST(Limits, ClientThatNeverReadsIsDroppedAndMemoryStaysBounded) {
  auto config = test_config();
  // A rate of a million keeps the rate limit out of the way, so that only the send queue can stop
  // the flood.
  config.rate = {1e6, 1e6};
  // Room for about four of the 60000-character signals sent below.
  config.max_send_queue_bytes = 256 * 1024;
  RunningServer server(config);
  auto ann = TestIdentity::from_seed(0x10);
  auto bob = TestIdentity::from_seed(0x20);
  auto slow = TestIdentity::from_seed(0x30);
  TestClient ann_client(server.port());
  ann_client.join(ann);
  TestClient bob_client(server.port());
  bob_client.join(bob);
  TestClient slow_client(server.port());
  slow_client.join(slow);
  slow_client.stop_reading();

  // Used only in builds without AddressSanitizer, hence the attribute. The check below subtracts
  // the smaller of this and the current size, since a plain unsigned difference would wrap around
  // if memory had shrunk.
  [[maybe_unused]] auto before = resident_bytes();
  const auto big = signal_to(slow.peer_id, offer(60000)).dump();
  const std::size_t max_frames = 2000;  // about 120 MB if nothing stopped it
  std::size_t sent = 0;
  std::optional<json> left;
  // Looking for peer-left only after each 50th frame keeps the 10 ms waits from slowing the flood.
  // Bob is the one who sees the drop, because the slow client no longer reads.
  for (; sent < max_frames && !left; ++sent) {
    ann_client.send_text(big);
    if (sent % 50 == 49) left = bob_client.receive_type("peer-left", 10ms);
  }
  if (!left) left = bob_client.receive_type("peer-left");
  ASSERT_TRUE(left) << "the slow reader was never dropped after " << sent << " frames";
  EXPECT_EQ((*left)["peerId"], slow.peer_id);
#ifndef QUORVALE_ADDRESS_SANITIZER
  // Under AddressSanitizer freed memory waits in its quarantine, so the resident size says nothing here.
  EXPECT_LT(resident_bytes() - std::min(before, resident_bytes()), 48u << 20)
      << "memory grew with the backlog of a reader that never reads";
#endif

  // Everyone else carries on.
  ann_client.send(signal_to(bob.peer_id, offer(10)));
  auto received = bob_client.receive_type("signal");
  ASSERT_TRUE(received);
  EXPECT_EQ((*received)["fromPeerId"], ann.peer_id);
}

TEST(Limits, ConnectionsThatNeverSendAValidRequestAreClosed) {
  auto config = test_config();
  config.request_timeout = 300ms;
  RunningServer server(config);
  // Beyond silence and an unfinished request, the cases are bytes that are not HTTP and a header
  // of over 16 KiB.
  const std::string cases[] = {
      "",                                     // says nothing at all
      "GET /health HTTP/1.1\r\nHost: x\r\n",  // never finishes its headers
      "\x16\x03\x01 not http\r\n\r\n",
      "GET / HTTP/1.1\r\nX-Pad: " + std::string(16 * 1024, 'p') + "\r\n\r\n",
  };
  for (const auto& request : cases) {
    boost::asio::io_context io;
    // A raw socket is used because an HTTP client could not send such requests.
    boost::asio::ip::tcp::socket socket(io);
    socket.connect({boost::asio::ip::make_address("127.0.0.1"), server.port()});
    boost::system::error_code ec;
    // A write error is ignored, as the server may already have closed; the read below decides the
    // outcome.
    if (!request.empty()) boost::asio::write(socket, boost::asio::buffer(request), ec);
    // A closed connection reads as end of file; an answer would be data.
    char byte;
    // Blocks until the server closes or answers. One byte of data would leave ec without an error
    // and fail the check.
    socket.read_some(boost::asio::buffer(&byte, 1), ec);
    EXPECT_TRUE(ec == boost::asio::error::eof || ec == boost::asio::error::connection_reset)
        << request.substr(0, 30) << ": " << ec.message();
  }
}

TEST(Limits, PingsComeOnScheduleAndSilentClientsAreDropped) {
  auto config = test_config();
  config.ping_interval = 100ms;
  config.heartbeat_grace = 400ms;
  RunningServer server(config);
  TestClient answering(server.port());
  TestClient silent(server.port());
  // Six pings at 100 ms take longer than the 400 ms grace, so this client stays connected only
  // because its pongs are counted.
  for (int i = 0; i < 6; ++i) {
    ASSERT_TRUE(answering.receive_type("ping", 2s));
    answering.send({{"type", "pong"}});
  }
  EXPECT_TRUE(silent.wait_closed(3s));
  // Looks at the state right away, since waiting longer without sending pongs would get this
  // client dropped too.
  EXPECT_FALSE(answering.wait_closed(0ms));
}

}  // namespace
}  // namespace quorvale::signal::testing
