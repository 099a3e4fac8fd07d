/*
 * Sends signals through a real server and checks who receives them and under which sender id. The
 * fixture joins two identities before each of its tests, while the test with several devices of
 * one identity builds its own server and clients. Refusals are checked from both ends: the sender
 * gets an error, and the target stays silent for 300 ms.
 */
#include "running_server.hpp"
#include "test_client.hpp"

#include <gtest/gtest.h>

namespace quorvale::signal::testing {
namespace {

// Ann and Bob, each proven on one connection.
class RoutingBetweenTwo : public ::testing::Test {
 protected:
  RoutingBetweenTwo() {
    ann_client.join(ann);
    bob_client.join(bob);
  }

  // The order of these members matters: the clients connect while being constructed and need the
  // server's port, and they are destroyed before the server.
  RunningServer server;
  TestIdentity ann = TestIdentity::from_seed(0x10);
  TestIdentity bob = TestIdentity::from_seed(0x20);
  TestClient ann_client{server.port()};
  TestClient bob_client{server.port()};
};

TEST_F(RoutingBetweenTwo, SignalsReachTheTargetWithTheProvenSender) {
  const json payloads[] = {
      {{"type", "offer"}, {"sdp", "v=0\r\no=- 1 2 IN IP4 127.0.0.1\r\n"}},
      {{"type", "answer"}, {"sdp", "v=0"}},
      {{"type", "ice-candidate"},
       {"candidate", "candidate:1 1 udp 1 127.0.0.1 5000 typ host"},
       {"sdpMid", "0"},
       {"sdpMLineIndex", 0}},
      {{"type", "ice-candidate"}, {"candidate", ""}, {"sdpMid", nullptr}, {"sdpMLineIndex", nullptr}},
  };
  for (const auto& payload : payloads) {
    ann_client.send(signal_to(bob.peer_id, payload));
    auto received = bob_client.receive_type("signal");
    ASSERT_TRUE(received) << payload.dump();
    // The request names only the target, so fromPeerId has to be added by the server from the
    // connection's proven identity.
    EXPECT_EQ(*received, (json{{"type", "signal"}, {"fromPeerId", ann.peer_id}, {"payload", payload}}));
  }
  bob_client.send(signal_to(ann.peer_id, payloads[1]));
  auto answer = ann_client.receive_type("signal");
  ASSERT_TRUE(answer);
  EXPECT_EQ((*answer)["fromPeerId"], bob.peer_id);
}

TEST(Routing, OwnIdReachesTheOtherDevicesOnly) {
  RunningServer server;
  auto ann = TestIdentity::from_seed(0x10);
  TestClient laptop(server.port());
  laptop.join(ann, "laptop");
  const json offer = {{"type", "offer"}, {"sdp", "v=0"}};

  // With no second device connected, the sender's own id counts as an unknown target.
  laptop.send(signal_to(ann.peer_id, offer));
  auto alone = laptop.receive_type("error");
  ASSERT_TRUE(alone);
  EXPECT_EQ((*alone)["message"], "unknown target peer");

  TestClient phone(server.port());
  phone.join(ann, "phone");
  laptop.send(signal_to(ann.peer_id, offer));
  auto received = phone.receive_type("signal");
  ASSERT_TRUE(received);
  EXPECT_EQ((*received)["fromPeerId"], ann.peer_id);
  EXPECT_FALSE(laptop.receive_type("signal", 300ms)) << "a device never gets its own signal back";
}

TEST_F(RoutingBetweenTwo, InvalidSignalIsRefusedAndNotRelayed) {
  // The payload has no sdpMid key; null would have been accepted, as in the test above.
  ann_client.send(signal_to(bob.peer_id, {{"type", "ice-candidate"}, {"candidate", "c"}, {"sdpMLineIndex", 0}}));
  auto error = ann_client.receive_type("error");
  ASSERT_TRUE(error);
  EXPECT_EQ((*error)["message"], "invalid signal payload");
  EXPECT_FALSE(bob_client.receive_type("signal", 300ms));
}

}  // namespace
}  // namespace quorvale::signal::testing
