// Attacks on the server, each run against the shipped binary over loopback
// sockets, and what the server now makes of them.
#include "server_process.hpp"
#include "test_client.hpp"

#include <gtest/gtest.h>

namespace quorvale::signal::testing {
namespace {

// quorvale-signal on a free port with these options.
struct LiveServer {
  explicit LiveServer(std::vector<std::string> options = {})
      : process(with_free_port(std::move(options))), port(process.wait_ready()) {}

  static std::vector<std::string> with_free_port(std::vector<std::string> options) {
    options.insert(options.end(), {"--port", "0"});
    return options;
  }

  ServerProcess process;
  std::uint16_t port;
};

// A server that sends its own X25519 key as the nonce must not get back what
// peers accept as the user's key exchange: only the answer with the challenge
// context proves an identity.
TEST(Attacks, ChallengeAnsweredOverTheBareNonceIsRefused) {
  LiveServer server;
  auto ann = TestIdentity::from_seed(0x10);
  TestClient watcher(server.port);
  watcher.join(TestIdentity::from_seed(0x30));

  TestClient bare(server.port);
  auto nonce = bare.register_as(ann);
  bare.send({{"type", "challenge-response"}, {"signature", ann.sign_bare_nonce(nonce)}});
  auto error = bare.receive_type("error");
  ASSERT_TRUE(error);
  EXPECT_EQ((*error)["message"], "challenge verification failed");
  EXPECT_TRUE(bare.wait_closed());
  EXPECT_FALSE(watcher.receive_type("peer-joined", 300ms));

  TestClient answered(server.port);
  answered.join(ann);
  auto joined = watcher.receive_type("peer-joined");
  ASSERT_TRUE(joined);
  EXPECT_EQ((*joined)["peer"]["peerId"], ann.peer_id);
}

// A flooder's bucket lets one message through every 10 ms; that used to reset
// the run of drops, so it was told off forever and never cut off.
TEST(Attacks, FloodingClientIsCutOff) {
  LiveServer server;
  TestClient flooder(server.port);
  const auto deadline = std::chrono::steady_clock::now() + 20s;
  std::size_t sent = 0;
  try {
    while (sent < 500'000 && std::chrono::steady_clock::now() < deadline && !flooder.wait_closed(0ms)) {
      flooder.send({{"type", "pong"}});
      ++sent;
    }
  } catch (const std::exception&) {
    // Writes fail once the server has closed.
  }
  ASSERT_TRUE(flooder.wait_closed()) << "still connected after " << sent << " messages";
  std::size_t notices = 0;
  while (auto frame = flooder.receive(0ms)) notices += (*frame)["message"] == "rate limit exceeded";
  EXPECT_LE(notices, 2u) << "one notice per window, plus the closing one";
}

}  // namespace
}  // namespace quorvale::signal::testing
