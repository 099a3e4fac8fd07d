/*
 * Runs several signalling nodes against one Redis and checks that clients on different nodes see
 * and reach each other as if they shared a server. The fixture starts Redis, then in-process
 * nodes, and waits until each node's /health reports the full count before a test goes on. Nodes
 * that must die abruptly run as separate processes. Tests join clients on chosen nodes and follow
 * the messages they receive, while /health shows what a node currently counts. State spreads
 * between nodes with a delay, so most steps first wait for a message or a count that proves the
 * previous step has arrived.
 */
#include "http_get.hpp"
#include "redis_process.hpp"
#include "remote_peers.hpp"
#include "running_server.hpp"
#include "server_process.hpp"
#include "test_client.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <vector>

namespace quorvale::signal::testing {
namespace {

// The status code is not checked here. A body that is not JSON makes the parse throw, which fails
// the test.
json health(std::uint16_t port) { return json::parse(http_get(port, "/health").body()); }

// Waits for a condition the network reaches by itself; false when it does not within the timeout.
template <class Condition>
bool eventually(Condition condition, std::chrono::milliseconds timeout = 15s) {
  // The condition is tried before the clock is looked at, so it runs at least once. It may run
  // many times, and a condition that itself blocks can push the total wait past the timeout.
  auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(50ms);
  }
  return true;
}

// Compared as text with the urls in the network map, so it must match what a test node announces
// character for character.
std::string url_of(std::uint16_t port) { return "ws://127.0.0.1:" + std::to_string(port); }

// Redis and `count` in-process nodes sharing it, each once it sees all the others.
class Network : public ::testing::Test {
 protected:
  // A skip in SetUp also skips the test body, so no test runs with redis_ still null.
  void SetUp() override {
    if (!redis_available()) GTEST_SKIP() << "redis-server is not installed (scripts/install-deps.sh installs it)";
    redis_ = std::make_unique<RedisProcess>();
  }

  // Needs redis_ from SetUp. The ASSERT inside returns from this helper only, so a test carries on
  // after a failed start, with the failure recorded.
  void start_nodes(std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
      auto config = test_config();
      config.federation.redis_host = "127.0.0.1";
      config.federation.redis_port = redis_->port();
      // A short record life makes changes among the nodes show up within the timeouts used here.
      config.federation.node_ttl = 1500ms;
      nodes_.push_back(std::make_unique<RunningServer>(config));
    }
    // The wait has its own loop because no node can count all the others until the last one has
    // started. Waiting inside the first loop would time out on the first node whenever count is
    // above one.
    for (const auto& node : nodes_) {
      ASSERT_TRUE(eventually([&] { return health(node->port())["nodes"] == count; }));
    }
  }

  // Uses at(), so an index beyond the started nodes throws instead of reading past the vector.
  std::uint16_t port(std::size_t node) const { return nodes_.at(node)->port(); }

  // A node in its own process, to be killed without a word, whose record lives `ttl` seconds;
  // returns once the first node counts it.
  std::unique_ptr<ServerProcess> start_doomed_node(const char* ttl) {
    // Port 0 lets the system choose a port, which wait_ready() then reports.
    auto doomed = std::make_unique<ServerProcess>(
        std::vector<std::string>{"--port", "0", "--redis", redis_->url(), "--node-ttl", ttl});
    doomed_port_ = doomed->wait_ready();
    // The count of 2 is the one in-process node plus this one, so start_nodes(1) must have run
    // before. EXPECT is used because ASSERT cannot appear in a function that returns a value.
    EXPECT_TRUE(eventually([&] { return health(port(0))["nodes"] == 2; }));
    return doomed;
  }

  // Members are destroyed in reverse order, so the nodes in nodes_ stop while Redis is still
  // running. Swapping the two would take Redis away from live nodes at the end of each test.
  std::unique_ptr<RedisProcess> redis_;
  std::vector<std::unique_ptr<RunningServer>> nodes_;
  // Stays 0 until start_doomed_node() has run; clients of the doomed node connect to it.
  std::uint16_t doomed_port_ = 0;
};

// Works on the bookkeeping class directly, without Redis or a server.
TEST(RemotePeers, PeersStayUnderTheUrlOfTheNodeListingThem) {
  RemotePeers remote;
  remote.set_node("n1", ServerInfo{"wss://one.example", 0, std::nullopt, "1"});
  remote.add("n1", MapPeer{"p", "Pat", std::nullopt, ""});
  // A node's list read again hands over every peer anew.
  remote.add("n1", MapPeer{"p", "Pat renamed", GeoPoint{1, 2}, ""});
  // The second add with the same node and peer id replaces the first entry, so there is one peer,
  // with the new name.
  ASSERT_EQ(remote.peers().size(), 1u);
  EXPECT_EQ(remote.peers().front().display_name, "Pat renamed");
  EXPECT_EQ(remote.peers().front().server_url, "wss://one.example");

  // Changing the node's url is enough to change the url of its peers; the peer is not added again.
  remote.set_node("n1", ServerInfo{"wss://moved.example", 0, std::nullopt, "1"});
  EXPECT_EQ(remote.peers().front().server_url, "wss://moved.example");
}

TEST_F(Network, PresenceAndTheMapSpanNodes) {
  start_nodes(2);
  auto ann = TestIdentity::from_seed(0x10);
  auto bob = TestIdentity::from_seed(0x20);
  TestClient ann_client(port(0));
  ann_client.join(ann, "laptop", json{{"lat", 10}, {"lng", 20}});
  TestClient bob_client(port(1));
  bob_client.join(bob);

  // Ann is on node 0 and Bob on node 1, so this message had to cross between nodes.
  auto joined = ann_client.receive_type("peer-joined");
  ASSERT_TRUE(joined);
  EXPECT_EQ((*joined)["peer"]["peerId"], bob.peer_id);
  EXPECT_EQ((*joined)["peer"]["displayName"], bob.display_name);

  // A newcomer on either node is listed everyone.
  ASSERT_TRUE(eventually([&] { return health(port(1))["peers"] == 2; }));
  // A newcomer's list holds what its node knows at that moment. Without the wait above, node 1
  // might not have heard of Ann yet and the list would be short.
  auto cy = TestIdentity::from_seed(0x30);
  TestClient cy_client(port(1));
  auto list = cy_client.join(cy);
  std::set<std::string> listed;
  for (const auto& peer : list["peers"]) listed.insert(peer["peerId"].get<std::string>());
  // The joining peer is not in its own list, so two ids are expected although three peers are
  // online.
  EXPECT_EQ(listed, (std::set<std::string>{ann.peer_id, bob.peer_id}));

  // Node 1's map holds both nodes, and Ann at hers with her position.
  std::optional<json> map;
  ASSERT_TRUE(eventually([&] {
    map = bob_client.receive_type("network-map", 1s);
    return map && (*map)["topology"]["peers"].size() == 3;
  }));
  const auto& topology = (*map)["topology"];
  ASSERT_EQ(topology["servers"].size(), 2u);
  // The node that sends the map puts itself first, so on a client of node 1 the order is node 1,
  // then node 0.
  EXPECT_EQ(topology["servers"][0]["url"], url_of(port(1)));
  EXPECT_EQ(topology["servers"][1]["url"], url_of(port(0)));
  for (const auto& peer : topology["peers"]) {
    if (peer["peerId"] != ann.peer_id) continue;
    EXPECT_EQ(peer["serverUrl"], url_of(port(0)));
    EXPECT_EQ(peer["geo"], (json{{"lat", 10}, {"lng", 20}}));
  }
  EXPECT_EQ(health(port(0)), (json{{"nodes", 2}, {"peers", 3}}));
}

// The phone connects to node 1 and the laptop to node 0, where Ann is. The clients that leave are
// held by pointer so that reset() can close their connections in the middle of the test.
TEST_F(Network, LeavingIsSeenOnOtherNodesOnlyWhenThePeerIsGoneEverywhere) {
  start_nodes(2);
  auto ann = TestIdentity::from_seed(0x10);
  auto bob = TestIdentity::from_seed(0x20);
  TestClient ann_client(port(0));
  ann_client.join(ann);
  auto bob_phone = std::make_unique<TestClient>(port(1));
  bob_phone->join(bob, "phone");
  ASSERT_TRUE(ann_client.receive_type("peer-joined"));  // Ann's node knows of the phone
  auto bob_laptop = std::make_unique<TestClient>(port(0));
  bob_laptop->join(bob, "laptop");

  // Ann's node loses its last local connection of Bob here but still knows of the phone on node 1,
  // so it must stay quiet.
  bob_laptop.reset();
  EXPECT_FALSE(ann_client.receive_type("peer-left", 1s)) << "Bob is still online through his phone";
  // With the phone gone as well, no node holds Bob and the departure is announced.
  bob_phone.reset();
  auto left = ann_client.receive_type("peer-left");
  ASSERT_TRUE(left);
  EXPECT_EQ((*left)["peerId"], bob.peer_id);
}

TEST_F(Network, SignalsCrossNodes) {
  // With three nodes and the two clients on the first and the last, the node in between has
  // neither of them.
  start_nodes(3);
  auto ann = TestIdentity::from_seed(0x10);
  auto bob = TestIdentity::from_seed(0x20);
  TestClient ann_client(port(0));
  ann_client.join(ann);
  TestClient bob_client(port(2));
  bob_client.join(bob);
  // Ann's node has to know of Bob before it can route to him. Sending earlier could bring back
  // "unknown target peer".
  ASSERT_TRUE(ann_client.receive_type("peer-joined"));

  const json offer = {{"type", "offer"}, {"sdp", "v=0\r\n"}};
  ann_client.send(signal_to(bob.peer_id, offer));
  auto received = bob_client.receive_type("signal");
  ASSERT_TRUE(received);
  // The whole message is compared, so the receiver gets the sender's id and the unchanged payload
  // and nothing else.
  EXPECT_EQ(*received, (json{{"type", "signal"}, {"fromPeerId", ann.peer_id}, {"payload", offer}}));

  // The reply takes the opposite route, from node 2 to node 0, with another payload type.
  const json candidate = {{"type", "ice-candidate"}, {"candidate", "c"}, {"sdpMid", "0"}, {"sdpMLineIndex", 0}};
  bob_client.send(signal_to(ann.peer_id, candidate));
  auto back = ann_client.receive_type("signal");
  ASSERT_TRUE(back);
  EXPECT_EQ((*back)["fromPeerId"], bob.peer_id);
  EXPECT_EQ((*back)["payload"], candidate);

  // A peer on no node at all is still unknown.
  ann_client.send(signal_to(TestIdentity::from_seed(0x99).peer_id, offer));
  auto error = ann_client.receive_type("error");
  ASSERT_TRUE(error);
  EXPECT_EQ((*error)["message"], "unknown target peer");
}

TEST_F(Network, ADeadNodeAndItsPeersDropOutOnceItsRecordExpires) {
  start_nodes(1);
  auto doomed = start_doomed_node("2");
  auto ann = TestIdentity::from_seed(0x10);
  auto bob = TestIdentity::from_seed(0x20);
  TestClient ann_client(port(0));
  ann_client.join(ann);
  TestClient bob_client(doomed_port_);
  bob_client.join(bob);
  ASSERT_TRUE(ann_client.receive_type("peer-joined"));

  // The process gets no chance to withdraw its record or announce that its peers left. The
  // survivor can learn of it only through the expired record.
  doomed->kill_hard();
  // Within its ttl plus one refresh of the survivor: far less than this wait.
  auto left = ann_client.receive_type("peer-left", 15s);
  ASSERT_TRUE(left);
  EXPECT_EQ((*left)["peerId"], bob.peer_id);
  // Both the node and its peer must be gone, leaving the survivor and Ann.
  EXPECT_EQ(health(port(0)), (json{{"nodes", 1}, {"peers", 1}}));
}

TEST_F(Network, DevicesOfOneIdentityOnDifferentNodesSeeEachOtherComeAndGo) {
  start_nodes(2);
  auto ann = TestIdentity::from_seed(0x10);
  // A bystander with another identity on the laptop's node. It shows what outsiders are told while
  // Ann's devices come and go.
  TestClient xav_client(port(0));
  xav_client.join(TestIdentity::from_seed(0x40));
  TestClient laptop(port(0));
  laptop.join(ann, "laptop");
  // Takes Ann's own arrival out of the way, so that what the bystander receives later concerns the
  // phone.
  ASSERT_TRUE(xav_client.receive_type("peer-joined"));

  auto phone = std::make_unique<TestClient>(port(1));
  phone->join(ann, "phone");
  auto sibling = laptop.receive_type("peer-joined");
  ASSERT_TRUE(sibling) << "the laptop never heard of the phone on the other node";
  // The message carries Ann's own id: a device is told about another device of the same identity
  // on a different node.
  EXPECT_EQ((*sibling)["peer"]["peerId"], ann.peer_id);

  phone.reset();
  auto sibling_left = laptop.receive_type("peer-left");
  ASSERT_TRUE(sibling_left) << "the laptop still counts the phone as online";
  EXPECT_EQ((*sibling_left)["peerId"], ann.peer_id);
  // The phone's departure is news for the sibling device, but for others Ann has not left.
  EXPECT_FALSE(xav_client.receive_type("peer-left", 300ms)) << "Ann is still online through her laptop";
}

TEST_F(Network, ADeviceThatMovedOffADeadNodeLosesItsStaleSelfWhenTheNodeExpires) {
  start_nodes(1);
  // Long enough for the device to be back elsewhere while the dead node still counts.
  auto doomed = start_doomed_node("5");
  auto ann = TestIdentity::from_seed(0x10);
  auto bob = TestIdentity::from_seed(0x20);
  TestClient ann_client(port(0));
  ann_client.join(ann);
  auto before = std::make_unique<TestClient>(doomed_port_);
  before->join(bob, "laptop");
  ASSERT_TRUE(ann_client.receive_type("peer-joined"));

  doomed->kill_hard();
  before.reset();
  TestClient after(port(0));
  // The same identity and device join again on the surviving node, while the dead node's record
  // has not yet expired.
  auto list = after.join(bob, "laptop");
  std::set<std::string> listed;
  for (const auto& peer : list["peers"]) listed.insert(peer["peerId"].get<std::string>());
  // Bob's own id is in the list because the stale record looks like another device of his on the
  // other node.
  ASSERT_EQ(listed, (std::set<std::string>{ann.peer_id, bob.peer_id})) << "the dead node's record of Bob still counts";

  // Once the record expires, Bob's new connection is told that this supposed other device is gone.
  auto stale_gone = after.receive_type("peer-left", 15s);
  ASSERT_TRUE(stale_gone) << "Bob is left believing another device of his is online";
  EXPECT_EQ((*stale_gone)["peerId"], bob.peer_id);
  // Ann must hear nothing, since Bob has a live connection on her node when the old record
  // disappears.
  EXPECT_FALSE(ann_client.receive_type("peer-left", 300ms)) << "Bob never left the network";
  EXPECT_EQ(health(port(0)), (json{{"nodes", 1}, {"peers", 2}}));
}

TEST_F(Network, HealthCountsLiveNodesAndDistinctPeers) {
  start_nodes(3);
  auto ann = TestIdentity::from_seed(0x10);
  // Holding the clients here keeps their connections open until the test ends; otherwise the
  // counts would fall again.
  std::vector<std::unique_ptr<TestClient>> clients;
  for (std::size_t node = 0; node < 3; ++node) {
    clients.push_back(std::make_unique<TestClient>(port(node)));
    clients.back()->join(ann, "device-" + std::to_string(node));
  }
  // Ann has a device on each of three nodes and counts once, and this second identity makes two.
  // The four connections therefore give a peer count of 2.
  clients.push_back(std::make_unique<TestClient>(port(1)));
  clients.back()->join(TestIdentity::from_seed(0x20));
  // Each node is asked in turn, since each reaches the same totals in its own time.
  for (std::size_t node = 0; node < 3; ++node) {
    EXPECT_TRUE(eventually([&] {
      return health(port(node)) == json{{"nodes", 3}, {"peers", 2}};
    })) << health(port(node));
  }
}

TEST_F(Network, GarbageInTheStoreIsIgnored) {
  start_nodes(2);
  auto ann = TestIdentity::from_seed(0x10);
  TestClient ann_client(port(0));
  ann_client.join(ann);
  auto bob = TestIdentity::from_seed(0x20);
  TestClient bob_client(port(1));
  bob_client.join(bob);
  ASSERT_TRUE(ann_client.receive_type("peer-joined"));

  // An id made of 32 hex digits that belongs to no running node.
  const std::string fake_node(32, 'f');
  // These commands write straight to the keys and channels the nodes share. They cover a node id
  // of the wrong shape, a record with an http url, a broken peer entry, a display name of 500
  // characters, JSON of the wrong kind, a signal with fields left out, and 10000 nested brackets
  // that never close.
  const std::string junk[] = {
      "SADD quorvale:nodes not-a-node " + fake_node,
      "SET quorvale:node:" + fake_node + " '{\"url\":\"http://evil\",\"version\":\"1\",\"seq\":1}' PX 60000",
      "HSET quorvale:peers:" + fake_node + " zz '{\"displayName\":\"x\"}'",
      "PUBLISH quorvale:presence '{\"node\":\"" + fake_node + "\",\"peerId\":\"" + std::string(64, 'a') +
          "\",\"displayName\":\"" + std::string(500, 'n') + "\"}'",
      "PUBLISH quorvale:presence '[1,2,3]'",
      "PUBLISH quorvale:signal:x '{\"type\":\"signal\"}'",
      "PUBLISH quorvale:presence '" + std::string(10000, '[') + "'",
  };
  for (const auto& command : junk) redis_->cli(command);
  // Nothing of that reached a client, and the real network still works.
  const json answer = {{"type", "answer"}, {"sdp", "v=0"}};
  // Goes out after the junk and has to cross nodes, so its arrival shows that both nodes still
  // process messages from Redis.
  ann_client.send(signal_to(bob.peer_id, answer));
  auto received = bob_client.receive_type("signal");
  ASSERT_TRUE(received);
  EXPECT_EQ((*received)["payload"], answer);
  // Neither the invented node nor its peer may appear as a newcomer, and the counts below must
  // stay at the two real nodes and peers.
  EXPECT_FALSE(ann_client.receive_type("peer-joined", 1s));
  EXPECT_EQ(health(port(0)), (json{{"nodes", 2}, {"peers", 2}}));
}

TEST_F(Network, ANodeServesAloneWhileRedisIsDownAndJoinsWhenItIsBack) {
  // The port is picked now but nothing listens on it yet. The Redis that the fixture started is
  // not used by these nodes.
  auto redis_port = free_port();
  auto config = test_config();
  config.federation.redis_host = "127.0.0.1";
  config.federation.redis_port = redis_port;
  config.federation.node_ttl = 1500ms;
  RunningServer early(config);
  TestClient ann_client(early.port());
  ann_client.join(TestIdentity::from_seed(0x10));
  TestClient bob_client(early.port());
  bob_client.join(TestIdentity::from_seed(0x20));
  // Without Redis the node counts itself and serves its own clients as usual.
  EXPECT_EQ(health(early.port()), (json{{"nodes", 1}, {"peers", 2}}));

  // Redis appears on the very port the first node was configured with, and that node is not
  // restarted.
  RedisProcess late_redis(redis_port);
  RunningServer second(config);
  // The second node has no clients, so a peer count of 2 can come only from what the first node
  // shared after reaching Redis.
  EXPECT_TRUE(eventually([&] {
    return health(second.port()) == json{{"nodes", 2}, {"peers", 2}};
  })) << health(second.port());
}

}  // namespace
}  // namespace quorvale::signal::testing
