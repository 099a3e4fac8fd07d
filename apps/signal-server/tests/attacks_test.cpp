// Attacks on the server, each run against the shipped binary over loopback
// sockets, and what the server now makes of them.
#include "server_process.hpp"
#include "test_client.hpp"

#include <gtest/gtest.h>

#include <boost/asio/ip/tcp.hpp>

#include <array>
#include <functional>
#include <memory>
#include <set>
#include <thread>

namespace quorvale::signal::testing {
namespace {

using tcp = boost::asio::ip::tcp;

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

json offer(std::size_t sdp_size) { return {{"type", "offer"}, {"sdp", std::string(sdp_size, 's')}}; }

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

// Legal 60 KB signals, within the sender's burst, used to overflow the
// target's send queue and get the target dropped.
TEST(Attacks, LargeSignalsCannotKnockAPeerOff) {
  LiveServer server;
  auto victim = TestIdentity::from_seed(0x10);
  auto attacker = TestIdentity::from_seed(0x20);
  TestClient watcher(server.port);
  watcher.join(TestIdentity::from_seed(0x30));
  TestClient victim_client(server.port);
  victim_client.join(victim);
  TestClient attacker_client(server.port, "/", "127.0.0.2");
  attacker_client.join(attacker);

  // A reader on a slow link: it takes nothing for a second, then catches up.
  victim_client.stop_reading();
  constexpr std::size_t kSignals = 120;  // 7 MB, well past what the queue and the socket buffers hold
  const auto big = signal_to(victim.peer_id, offer(60000)).dump();
  for (std::size_t i = 0; i < kSignals; ++i) attacker_client.send_text(big);
  std::this_thread::sleep_for(1s);
  victim_client.resume_reading();

  std::size_t refused = 0;
  std::size_t delivered = 0;
  for (auto until = std::chrono::steady_clock::now() + 10s;
       refused + delivered < kSignals && std::chrono::steady_clock::now() < until;) {
    if (auto error = attacker_client.receive_type("error", 10ms)) {
      EXPECT_EQ((*error)["message"], "target peer busy");
      ++refused;
    }
    if (victim_client.receive_type("signal", 10ms)) ++delivered;
  }
  EXPECT_GT(refused, 0u) << "the victim's queue should have filled";
  EXPECT_EQ(delivered + refused, kSignals) << "every signal is delivered or refused to its sender";

  EXPECT_FALSE(victim_client.wait_closed(0ms));
  EXPECT_FALSE(watcher.receive_type("peer-left", 300ms));
  victim_client.send(signal_to(attacker.peer_id, offer(10)));
  EXPECT_TRUE(attacker_client.receive_type("signal"));
}

// Fake identities with ids that sort first and names that escape to six
// bytes a character used to fill the one list frame and hide real peers.
TEST(Attacks, FakeIdentitiesCannotHideRealPeers) {
  LiveServer server({"--max-registrations-per-source", "90"});
  auto bob = TestIdentity::from_seed(0xf0);  // sorts after every fake
  TestClient bob_client(server.port, "/", "127.0.0.2");
  bob_client.join(bob);

  // Names with control characters are refused at the door.
  for (const auto* name : {"\x01\x01\x01", "tab\there", "c1\xC2\x85"}) {
    auto fake = TestIdentity::from_seed(0x00);
    TestClient client(server.port);
    client.send({{"type", "register"}, {"peerId", fake.peer_id}, {"displayName", name}, {"deviceId", "d"}});
    auto error = client.receive_type("error");
    ASSERT_TRUE(error) << name;
    EXPECT_EQ((*error)["message"], "invalid register payload");
  }

  // The longest legal names from three addresses, as many as each may list.
  std::string longest_name;
  for (int i = 0; i < 53; ++i) longest_name += "\xE2\x82\xAC";  // 159 bytes
  const std::string sources[] = {"127.0.0.1", "127.0.0.3", "127.0.0.4"};
  std::vector<std::unique_ptr<TestClient>> fakes;
  std::set<std::string> listed{bob.peer_id};
  for (unsigned char s = 0; s < std::size(sources); ++s) {
    for (unsigned char i = 0; i < 90; ++i) {
      // Ids that start with "0"; the variant keeps them apart.
      auto fake = TestIdentity::from_seed(i % 16, static_cast<unsigned char>(1 + s * 8 + i / 16));
      fake.display_name = longest_name;
      fakes.push_back(std::make_unique<TestClient>(server.port, "/", sources[s]));
      fakes.back()->join(fake);
      listed.insert(fake.peer_id);
    }
    auto one_too_many = TestIdentity::from_seed(0x0f, 0xff);
    TestClient refused(server.port, "/", sources[s]);
    auto nonce = refused.register_as(one_too_many);
    refused.send({{"type", "challenge-response"}, {"signature", one_too_many.sign_challenge(nonce)}});
    auto error = refused.receive_type("error");
    ASSERT_TRUE(error) << sources[s];
    EXPECT_EQ((*error)["message"], "too many peers from this address");
  }

  // A newcomer learns of everyone: the list frame, then the rest one by one.
  TestClient newcomer(server.port, "/", "127.0.0.5");
  auto newcomer_identity = TestIdentity::from_seed(0xf1);
  auto list = newcomer.join(newcomer_identity);
  std::set<std::string> seen;
  for (const auto& peer : list["peers"]) seen.insert(peer["peerId"].get<std::string>());
  EXPECT_LT(seen.size(), listed.size()) << "the list should not fit one frame, or nothing here is tested";
  while (seen.size() < listed.size()) {
    auto joined = newcomer.receive_type("peer-joined");
    if (!joined) break;
    seen.insert((*joined)["peer"]["peerId"].get<std::string>());
  }
  EXPECT_EQ(seen, listed);

  // The map is one frame: cut, it still shows every address's peers.
  auto map = newcomer.receive_type("network-map");
  ASSERT_TRUE(map);
  std::set<std::string> mapped;
  for (const auto& peer : (*map)["topology"]["peers"]) mapped.insert(peer["peerId"].get<std::string>());
  EXPECT_LT(mapped.size(), listed.size()) << "the map should have been cut";
  EXPECT_TRUE(mapped.count(bob.peer_id));
  EXPECT_TRUE(mapped.count(newcomer_identity.peer_id));
}

// Reads every socket until the server closes it; how many it closed in time.
std::size_t count_closed(boost::asio::io_context& io, std::vector<tcp::socket>& sockets,
                         std::chrono::milliseconds timeout) {
  std::size_t closed = 0;
  std::vector<std::array<char, 256>> buffers(sockets.size());
  std::function<void(std::size_t)> read = [&](std::size_t i) {
    sockets[i].async_read_some(boost::asio::buffer(buffers[i]), [&, i](boost::system::error_code ec, std::size_t) {
      if (ec)
        ++closed;
      else
        read(i);
    });
  };
  for (std::size_t i = 0; i < sockets.size(); ++i) read(i);
  io.run_for(timeout);
  return closed;
}

// Sockets from one address that never send their upgrade used to hold every
// slot, so everyone else was turned away with 503.
TEST(Attacks, OneAddressCannotTakeEveryConnectionSlot) {
  LiveServer server({"--max-connections", "100", "--max-connections-per-source", "20", "--request-timeout", "1"});
  boost::asio::io_context io;
  std::vector<tcp::socket> silent;
  for (int i = 0; i < 150; ++i) {
    silent.emplace_back(io).connect({boost::asio::ip::make_address("127.0.0.1"), server.port});
  }

  TestClient other_address(server.port, "/", "127.0.0.2");
  other_address.join(TestIdentity::from_seed(0x10));

  EXPECT_EQ(count_closed(io, silent, 5s), silent.size()) << "refused at once, or closed at the upgrade deadline";
  TestClient same_address_later(server.port);
  same_address_later.join(TestIdentity::from_seed(0x20));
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
