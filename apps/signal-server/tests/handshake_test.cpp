/*
 * Covers the way from an open connection to a proven identity. A client registers with a peer id,
 * gets a nonce, signs it and sends the signature; only then does it receive the peer list and take
 * part in signalling. The tests walk this path correctly, with wrong signatures, out of order and
 * not to the end, and compare the error texts. A second client often watches, to confirm that an
 * unproven one stays invisible to others.
 */
#include "running_server.hpp"
#include "test_client.hpp"

#include <gtest/gtest.h>

namespace quorvale::signal::testing {
namespace {

// An empty string passes too, so the length has to be checked separately.
bool is_lower_hex(const std::string& text) { return text.find_first_not_of("0123456789abcdef") == std::string::npos; }

TEST(Handshake, ProvenClientGetsListIceServersAndMap) {
  // Giving the server an ICE list makes the second message after the proof predictable.
  auto config = test_config();
  config.ice_servers = json::parse(R"([{"urls":"stun:127.0.0.1:3478"}])");
  RunningServer server(config);
  auto ann = TestIdentity::from_seed(0x10);
  TestClient client(server.port());

  auto nonce = client.register_as(ann);
  EXPECT_EQ(nonce.size(), 64u);
  EXPECT_TRUE(is_lower_hex(nonce));
  client.send({{"type", "challenge-response"}, {"signature", ann.sign_challenge(nonce)}});

  // Plain receive() is used here instead of receive_type(), so the order of the three messages is
  // checked as well: list, ICE servers, map.
  auto list = client.receive();
  ASSERT_TRUE(list);
  // The list leaves out the client itself and is empty on a fresh server, whereas the map below
  // does contain it.
  EXPECT_EQ(*list, (json{{"type", "peer-list"}, {"peers", json::array()}}));
  auto ice = client.receive();
  ASSERT_TRUE(ice);
  EXPECT_EQ(*ice, (json{{"type", "ice-servers"}, {"servers", config.ice_servers}}));
  auto map = client.receive();
  ASSERT_TRUE(map);
  EXPECT_EQ((*map)["type"], "network-map");
  EXPECT_EQ((*map)["topology"]["peers"][0]["peerId"], ann.peer_id);
}

TEST(Handshake, EveryRegistrationGetsItsOwnNonce) {
  RunningServer server;
  auto ann = TestIdentity::from_seed(0x10);
  TestClient first(server.port());
  TestClient second(server.port());
  // Both connections claim the same identity, so the difference has to come from the registration
  // and not from the key.
  EXPECT_NE(first.register_as(ann), second.register_as(ann));
}

TEST(Handshake, WrongSignatureIsRefusedAndNeverListed) {
  RunningServer server;
  auto ann = TestIdentity::from_seed(0x10);
  auto mallory = TestIdentity::from_seed(0x20);
  // Fully joined before the attempts start, so it would receive peer-joined if one of them were
  // announced.
  TestClient watcher(server.port());
  watcher.join(TestIdentity::from_seed(0x30));

  struct Case {
    const char* name;
    std::function<std::string(const std::string& nonce)> sign;
  };
  // Each case claims Ann's id and differs only in the signature: a different key, the right key
  // over 64 zeros instead of the nonce sent, and 128 zeros.
  const Case cases[] = {
      {"signed by another key", [&](const std::string& nonce) { return mallory.sign_challenge(nonce); }},
      {"signature of another nonce", [&](const std::string&) { return ann.sign_challenge(std::string(64, '0')); }},
      {"zero signature", [&](const std::string&) { return std::string(128, '0'); }},
  };
  for (const auto& c : cases) {
    // A failed proof closes the connection, so each case needs a new one.
    TestClient impostor(server.port());
    auto nonce = impostor.register_as(ann);
    impostor.send({{"type", "challenge-response"}, {"signature", c.sign(nonce)}});
    auto error = impostor.receive_type("error");
    ASSERT_TRUE(error) << c.name;
    EXPECT_EQ((*error)["message"], "challenge verification failed") << c.name;
    EXPECT_TRUE(impostor.wait_closed()) << c.name;
  }
  EXPECT_FALSE(watcher.receive_type("peer-joined", 300ms)) << "an impostor must never be announced";
}

TEST(Handshake, UnprovenClientCanNeitherSignalNorReceiveSignals) {
  RunningServer server;
  auto ann = TestIdentity::from_seed(0x10);
  auto bob = TestIdentity::from_seed(0x20);
  TestClient ann_client(server.port());
  ann_client.join(ann);

  // Claims bob's id but cannot sign for it.
  TestClient fake_bob(server.port());
  fake_bob.register_as(bob);
  fake_bob.send(signal_to(ann.peer_id, {{"type", "offer"}, {"sdp", "v=0"}}));
  auto refused = fake_bob.receive_type("error");
  ASSERT_TRUE(refused);
  // Registered but not proven: the signal is refused with an error, and Ann must not receive it,
  // as the last check confirms.
  EXPECT_EQ((*refused)["message"], "not verified");

  // The claimed id is looked up like one that is not online, so the sender gets the same answer as
  // for a peer that does not exist.
  ann_client.send(signal_to(bob.peer_id, {{"type", "offer"}, {"sdp", "v=0"}}));
  auto unknown = ann_client.receive_type("error");
  ASSERT_TRUE(unknown);
  EXPECT_EQ((*unknown)["message"], "unknown target peer");
  EXPECT_FALSE(fake_bob.receive_type("signal", 300ms));
  EXPECT_FALSE(ann_client.receive_type("signal", 100ms));
}

TEST(Handshake, OutOfOrderMessagesAreRefused) {
  RunningServer server;
  auto ann = TestIdentity::from_seed(0x10);
  TestClient client(server.port());
  // An ASSERT in a lambda leaves only the lambda, so the steps after a failed one still run. The
  // message is printed to tell which step it was.
  auto expect_error = [&](const json& message, const std::string& text) {
    client.send(message);
    auto error = client.receive_type("error");
    ASSERT_TRUE(error) << message.dump();
    EXPECT_EQ((*error)["message"], text);
  };
  expect_error({{"type", "challenge-response"}, {"signature", std::string(128, 'a')}}, "not registered");
  expect_error({{"type", "geo-update"}, {"geo", {{"lat", 1}, {"lng", 2}}}}, "not registered");
  auto nonce = client.register_as(ann);
  expect_error({{"type", "register"}, {"peerId", ann.peer_id}, {"displayName", "a"}, {"deviceId", "d"}},
               "already registered");
  // The refused second registration has not replaced the nonce; a signature over the first one is
  // still accepted.
  client.send({{"type", "challenge-response"}, {"signature", ann.sign_challenge(nonce)}});
  ASSERT_TRUE(client.receive_type("peer-list"));
  // The very signature that was just accepted is refused when sent again.
  expect_error({{"type", "challenge-response"}, {"signature", ann.sign_challenge(nonce)}}, "already verified");
}

TEST(Handshake, ClientThatNeverProvesIsClosed) {
  auto config = test_config();
  config.handshake_timeout = 500ms;
  RunningServer server(config);
  TestClient silent(server.port());
  // One client sends nothing and the other stops after the challenge. Registering alone must not
  // lift the deadline.
  TestClient challenged(server.port());
  challenged.register_as(TestIdentity::from_seed(0x10));
  for (auto* client : {&silent, &challenged}) {
    auto error = client->receive_type("error");
    ASSERT_TRUE(error);
    EXPECT_EQ((*error)["message"], "identity not proven in time");
    EXPECT_TRUE(client->wait_closed());
  }
  TestClient proven(server.port());
  proven.join(TestIdentity::from_seed(0x20));
  // Waits 1 s, twice the handshake timeout, so a timer still running after the proof would show.
  EXPECT_FALSE(proven.wait_closed(1s)) << "the deadline ends with the proof";
}

}  // namespace
}  // namespace quorvale::signal::testing
