/*
 * Checks the command line parser and the ICE server list reader by feeding them literal input and
 * looking at the Result they return. Command line cases go through a small helper that supplies
 * the program name, then compare Config fields or expect a refusal. ICE lists are tested as text
 * first and then through a file in the test's temporary directory. No server is started.
 */
#include "config.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <vector>

namespace quorvale::signal {
namespace {

// The vector is a copy, so putting the program name in front leaves the caller's arguments alone.
// RefusesBadValues relies on this when it prints args[0] as the name of the failing option.
Result<Config> parse(std::vector<const char*> args) {
  args.insert(args.begin(), "quorvale-signal");
  return parse_command_line(static_cast<int>(args.size()), args.data());
}

TEST(CommandLine, ReadsEveryOption) {
  auto config =
      parse({"--host", "::1", "--port", "0", "--public-url", "wss://signal.example:9000", "--ping-interval", "5",
             "--handshake-timeout", "7", "--max-connections", "10", "--geo", "48.1,-11.5", "--message-rate", "1000"});
  ASSERT_TRUE(config.ok()) << config.error().message;
  EXPECT_EQ(config->host, "::1");
  EXPECT_EQ(config->port, 0);
  EXPECT_EQ(config->public_url, "wss://signal.example:9000");
  EXPECT_EQ(config->ping_interval, std::chrono::seconds(5));
  EXPECT_EQ(config->handshake_timeout, std::chrono::seconds(7));
  EXPECT_EQ(config->max_connections, 10u);
  ASSERT_TRUE(config->geo.has_value());
  // The second number of --geo is the longitude, so "48.1,-11.5" gives lng -11.5.
  EXPECT_DOUBLE_EQ(config->geo->lng, -11.5);
  EXPECT_EQ(config->rate.per_second, 1000);
  // Only a lower bound is checked: the burst must cover at least one second's worth of messages at
  // the given rate.
  EXPECT_GE(config->rate.burst, 1000);
  EXPECT_TRUE(config->ice_servers.empty());
}

TEST(CommandLine, ReadsTheLimitsThatGuardAgainstOneAddress) {
  auto config =
      parse({"--request-timeout", "2", "--max-connections-per-source", "4", "--max-registrations-per-source", "3"});
  ASSERT_TRUE(config.ok()) << config.error().message;
  EXPECT_EQ(config->request_timeout, std::chrono::seconds(2));
  EXPECT_EQ(config->max_connections_per_source, 4u);
  EXPECT_EQ(config->max_registrations_per_source, 3u);
}

TEST(CommandLine, RefusesBadValues) {
  // Several values sit just past a limit: 65536 is one more than a 16-bit port can hold, latitude
  // 91 exceeds 90 and longitude -180.5 is below -180. The lone "--port" has no value at all.
  const std::vector<std::vector<const char*>> cases = {
      {"--port", "65536"},
      {"--port", "80x"},
      {"--ping-interval", "0"},
      {"--ping-interval", "-1"},
      {"--public-url", "http://x"},
      {"--geo", "91,0"},
      {"--geo", "0,-180.5"},
      {"--geo", "1"},
      {"--geo", "nan,0"},
      {"--geo", "0,inf"},
      {"--geo", "1,2,3"},
      {"--geo", " 1,2"},
      {"--max-connections", "0"},
      {"--max-connections-per-source", "0"},
      {"--max-registrations-per-source", "x"},
      {"--request-timeout", "0"},
      {"--bogus", "1"},
      {"--message-rate", "0"},
      {"--port"},
      {"--ice-servers", "/nonexistent/ice.json"},
  };
  for (const auto& args : cases) {
    EXPECT_FALSE(parse(args).ok()) << args[0];
  }
}

TEST(IceServers, KeepsValidEntriesAndRefusesOthers) {
  auto servers = parse_ice_servers(
      R"([{"urls":"stun:stun.example:3478"},
          {"urls":["turn:turn.example:3478?transport=udp","turns:turn.example:5349"],"username":"u","credential":"c","note":"dropped"}])");
  ASSERT_TRUE(servers.ok()) << servers.error().message;
  EXPECT_EQ(*servers, nlohmann::json::parse(R"([{"urls":"stun:stun.example:3478"},
      {"urls":["turn:turn.example:3478?transport=udp","turns:turn.example:5349"],"username":"u","credential":"c"}])"));

  for (const char* bad : {R"({"urls":"stun:x"})", R"([{"urls":"http://x"}])", R"([{"username":"u"}])",
                          R"([{"urls":[]}])", R"([{"urls":"turn:x","credential":5}])", "not json"}) {
    auto refused = parse_ice_servers(bad);
    ASSERT_FALSE(refused.ok()) << bad;
    // A credential never ends up in an error text.
    EXPECT_EQ(refused.error().message.find("credential\":"), std::string::npos);
  }
}

TEST(IceServers, LoadsFromFile) {
  auto path = ::testing::TempDir() + "ice-servers.json";
  // The temporary stream is closed at the end of the statement, so the text is on disk before the
  // file is loaded.
  std::ofstream(path) << R"([{"urls":"stun:127.0.0.1:3478"}])";
  auto servers = load_ice_servers(path);
  ASSERT_TRUE(servers.ok()) << servers.error().message;
  EXPECT_EQ((*servers)[0]["urls"], "stun:127.0.0.1:3478");

  // Spaces inside an empty array are valid JSON, so the refusal of these 70002 characters cannot
  // come from a syntax error.
  std::ofstream(path) << "[" << std::string(70000, ' ') << "]";
  EXPECT_FALSE(load_ice_servers(path).ok());
}

}  // namespace
}  // namespace quorvale::signal
