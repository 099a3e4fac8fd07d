/*
 * Runs a real server on loopback and checks what each client learns about the others: the list it
 * gets on joining, the notices when someone joins or leaves, and the repeated map. The server is
 * declared before the clients in each test, so it outlives them. A seed passed to from_seed
 * becomes the first byte of the peer id, which lets the tests state the order they expect. Clients
 * held by unique_ptr are dropped mid-test to make a device leave.
 */
#include "running_server.hpp"
#include "test_client.hpp"

#include <gtest/gtest.h>

namespace quorvale::signal::testing {
namespace {

// Keeps the list's own order, so comparing the result checks order as well as membership. An empty
// list gives an empty array, not null.
json peer_ids(const json& list) {
  json ids = json::array();
  for (const auto& peer : list["peers"]) ids.push_back(peer["peerId"]);
  return ids;
}

TEST(Presence, ListJoinAndLeave) {
  RunningServer server;
  auto ann = TestIdentity::from_seed(0x10);
  auto bob = TestIdentity::from_seed(0x20);
  auto cat = TestIdentity::from_seed(0x30);
  TestClient ann_client(server.port());
  EXPECT_EQ(peer_ids(ann_client.join(ann)), json::array());

  auto bob_client = std::make_unique<TestClient>(server.port());
  auto bob_list = bob_client->join(bob);
  // The whole entry is compared, so an extra or missing field fails here. The fingerprint is the
  // last 6 of the id's 64 hex digits, from offset 58.
  EXPECT_EQ(bob_list["peers"], json::array({{{"peerId", ann.peer_id},
                                             {"fingerprint", ann.peer_id.substr(58)},
                                             {"displayName", "user-" + ann.peer_id.substr(0, 4)}}}));
  auto joined = ann_client.receive_type("peer-joined");
  ASSERT_TRUE(joined);
  EXPECT_EQ((*joined)["peer"]["peerId"], bob.peer_id);
  EXPECT_EQ((*joined)["peer"]["fingerprint"], bob.peer_id.substr(58));

  TestClient cat_client(server.port());
  EXPECT_EQ(peer_ids(cat_client.join(cat)), json::array({ann.peer_id, bob.peer_id}));

  // Destroying the client closes its TCP socket without a WebSocket close handshake, so the server
  // has to notice the broken connection itself.
  bob_client.reset();
  for (auto* client : {&ann_client, &cat_client}) {
    auto left = client->receive_type("peer-left");
    ASSERT_TRUE(left);
    EXPECT_EQ(*left, (json{{"type", "peer-left"}, {"peerId", bob.peer_id}}));
  }
}

TEST(Presence, DevicesOfOneIdentitySeeEachOtherUnderTheSharedId) {
  RunningServer server;
  auto ann = TestIdentity::from_seed(0x10);
  auto xav = TestIdentity::from_seed(0x40);
  TestClient xav_client(server.port());
  xav_client.join(xav);

  auto laptop = std::make_unique<TestClient>(server.port());
  EXPECT_EQ(peer_ids(laptop->join(ann, "laptop")), json::array({xav.peer_id}));
  auto phone = std::make_unique<TestClient>(server.port());
  // The phone sees its own id because the laptop already holds it. The laptop's earlier list had
  // no such entry, as it was the identity's first device.
  EXPECT_EQ(peer_ids(phone->join(ann, "phone")), json::array({ann.peer_id, xav.peer_id}));
  auto joined = laptop->receive_type("peer-joined");
  ASSERT_TRUE(joined);
  EXPECT_EQ((*joined)["peer"]["peerId"], ann.peer_id);

  // A newcomer sees the identity once, however many devices hold it.
  TestClient yan_client(server.port());
  EXPECT_EQ(peer_ids(yan_client.join(TestIdentity::from_seed(0x50))), json::array({ann.peer_id, xav.peer_id}));

  // One device leaving takes the identity away only from its sibling.
  phone.reset();
  auto sibling_left = laptop->receive_type("peer-left");
  ASSERT_TRUE(sibling_left);
  EXPECT_EQ((*sibling_left)["peerId"], ann.peer_id);
  // Maps keep arriving during this wait and are skipped, so the call returns empty only after the
  // full 300 ms.
  EXPECT_FALSE(xav_client.receive_type("peer-left", 300ms));

  laptop.reset();
  auto left = xav_client.receive_type("peer-left");
  ASSERT_TRUE(left);
  EXPECT_EQ((*left)["peerId"], ann.peer_id);
}

TEST(Presence, ReconnectingDeviceReplacesItsStaleConnection) {
  RunningServer server;
  auto ann = TestIdentity::from_seed(0x10);
  auto xav = TestIdentity::from_seed(0x40);
  TestClient xav_client(server.port());
  xav_client.join(xav);
  TestClient stale(server.port());
  stale.join(ann, "laptop");

  TestClient fresh(server.port());
  // The device id equals the stale connection's, so the newcomer takes its place and ann's id is
  // not listed, unlike for a second device such as the phone above.
  EXPECT_EQ(peer_ids(fresh.join(ann, "laptop")), json::array({xav.peer_id}));
  auto replaced = stale.receive_type("error");
  ASSERT_TRUE(replaced);
  EXPECT_EQ((*replaced)["message"], "replaced by a newer connection of this device");
  EXPECT_TRUE(stale.wait_closed());
  // The identity still has a live connection, so the swap must not look like a departure to
  // others.
  EXPECT_FALSE(xav_client.receive_type("peer-left", 300ms));
}

TEST(Presence, NetworkMapShowsServerAndPeersWithTheirPositions) {
  auto config = test_config();
  config.public_url = "wss://signal.example";
  config.geo = GeoPoint{50.1, 8.7};
  RunningServer server(config);
  auto ann = TestIdentity::from_seed(0x10);
  auto bob = TestIdentity::from_seed(0x20);
  TestClient ann_client(server.port());
  ann_client.join(ann, "d", {{"lat", 52.5}, {"lng", 13.4}});
  TestClient bob_client(server.port());
  bob_client.join(bob);

  // Join has already dropped any frame ahead of the peer-list, so this map was queued after it and
  // counts both peers.
  auto map = bob_client.receive_type("network-map");
  ASSERT_TRUE(map);
  const auto& topology = (*map)["topology"];
  EXPECT_EQ(topology["servers"], json::array({{{"url", "wss://signal.example"},
                                               {"peerCount", 2},
                                               {"geo", {{"lat", 50.1}, {"lng", 8.7}}},
                                               {"version", QUORVALE_SIGNAL_VERSION}}}));
  // Bob joined without a position; his entry carries an explicit null rather than leaving the key
  // out.
  EXPECT_EQ(topology["peers"], json::array({{{"peerId", ann.peer_id},
                                             {"displayName", "user-" + ann.peer_id.substr(0, 4)},
                                             {"fingerprint", ann.peer_id.substr(58)},
                                             {"serverUrl", "wss://signal.example"},
                                             {"geo", {{"lat", 52.5}, {"lng", 13.4}}}},
                                            {{"peerId", bob.peer_id},
                                             {"displayName", "user-" + bob.peer_id.substr(0, 4)},
                                             {"fingerprint", bob.peer_id.substr(58)},
                                             {"serverUrl", "wss://signal.example"},
                                             {"geo", nullptr}}}));

  // A later position reaches everyone through the next map.
  bob_client.send({{"type", "geo-update"}, {"geo", {{"lat", -33.9}, {"lng", 151.2}}}});
  // Maps sent before the update may still be queued for ann, so up to 20 are read before giving
  // up. Index 1 is bob, since 0x20 sorts after ann's 0x10.
  for (int attempt = 0; attempt < 20; ++attempt) {
    auto next = ann_client.receive_type("network-map", 2s);
    ASSERT_TRUE(next);
    if ((*next)["topology"]["peers"][1]["geo"] == json{{"lat", -33.9}, {"lng", 151.2}}) return;
  }
  FAIL() << "the position never reached the map";
}

}  // namespace
}  // namespace quorvale::signal::testing
