/*
 * Tests the /health endpoint and the built server program. The first part runs an in-process
 * server and checks what is counted and which paths answer. The second part starts the binary,
 * follows its output lines and checks its exit status. The health helper checks status and headers
 * on each call, so the tests only compare the counts.
 */
#include "http_get.hpp"
#include "running_server.hpp"
#include "server_process.hpp"
#include "test_client.hpp"

#include <gtest/gtest.h>

namespace quorvale::signal::testing {
namespace {

// The header checks do not stop the helper, so the body is parsed even after one has failed.
json health(std::uint16_t port) {
  auto response = http_get(port, "/health");
  EXPECT_EQ(response.result_int(), 200);
  EXPECT_EQ(response[boost::beast::http::field::access_control_allow_origin], "*");
  EXPECT_EQ(response[boost::beast::http::field::content_type], "application/json");
  return json::parse(response.body());
}

TEST(Health, CountsProvenIdentities) {
  RunningServer server;
  EXPECT_EQ(health(server.port()), (json{{"nodes", 1}, {"peers", 0}}));

  auto ann = TestIdentity::from_seed(0x10);
  TestClient laptop(server.port());
  laptop.join(ann, "laptop");
  TestClient phone(server.port());
  phone.join(ann, "phone");
  TestClient unproven(server.port());
  unproven.register_as(TestIdentity::from_seed(0x20));
  TestClient bob(server.port());
  bob.join(TestIdentity::from_seed(0x30));
  // Four connections give two peers: the laptop and phone share one identity, and the unproven
  // client does not count.
  EXPECT_EQ(health(server.port()), (json{{"nodes", 1}, {"peers", 2}}));
}

TEST(Health, OtherPathsAreNotFound) {
  RunningServer server;
  EXPECT_EQ(http_get(server.port(), "/").result_int(), 404);
  EXPECT_EQ(http_get(server.port(), "/healthz").result_int(), 404);
  // The query string does not take part in matching the path.
  EXPECT_EQ(http_get(server.port(), "/health?probe=1").result_int(), 200);
}

TEST(ServerBinary, AnnouncesItsPortServesAndStopsCleanly) {
  ServerProcess process({"--port", "0", "--ping-interval", "1", "--public-url", "wss://signal.example"});
  auto port = process.wait_ready();
  ASSERT_NE(port, 0);
  std::string line;
  EXPECT_EQ(health(port), (json{{"nodes", 1}, {"peers", 0}}));
  {
    TestClient client(port);
    process.wait_for_line(std::regex(R"(connect #\d+ from 127\.0\.0\.1:\d+)"), line);
    auto list = client.join(TestIdentity::from_seed(0x10));
    EXPECT_EQ(list["peers"], json::array());
    auto map = client.receive_type("network-map");
    ASSERT_TRUE(map);
    EXPECT_EQ((*map)["topology"]["servers"][0]["url"], "wss://signal.example");
    // Pings are due each second, so 3 s leaves room for a late one.
    EXPECT_TRUE(client.receive_type("ping", 3s));
  }
  process.wait_for_line(std::regex(R"(disconnect #\d+)"), line);
  // A requested stop has to end with exit status 0, while the bad command line below ends with 2.
  EXPECT_EQ(process.terminate(), 0);
}

TEST(ServerBinary, RefusesABadCommandLine) {
  ServerProcess process({"--port", "not-a-port"});
  EXPECT_EQ(process.wait_exit(), 2);
}

}  // namespace
}  // namespace quorvale::signal::testing
