/*
 * Checks the relay credentials a client is handed, from the HMAC-SHA1 helper up to a running
 * server, and the command-line options that configure them. A username starts with its expiry
 * time, so one test passes in a fixed time and the server test brackets the hand-out between two
 * clock readings. The option tests go through parse, which feeds an argument list to
 * parse_command_line, and inspect the resulting TurnConfig or the error text.
 */
#include "config.hpp"
#include "running_server.hpp"
#include "test_client.hpp"
#include "turn_credentials.hpp"
#include "turn_options.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <vector>

namespace quorvale::signal::testing {
namespace {

Result<Config> parse(std::vector<const char*> args) {
  // The program name fills argv[0], so a test lists only options and parse({}) still passes one
  // argument.
  args.insert(args.begin(), "quorvale-signal");
  return parse_command_line(static_cast<int>(args.size()), args.data());
}

TEST(TurnCredentials, MatchKnownVectors) {
  // HMAC-SHA1 test case 2 of RFC 2202, in base64.
  EXPECT_EQ(hmac_sha1_base64("Jefe", "what do ya want for nothing?"), "7/zfauXrL6LSdBbV8YTfnCWafHk=");

  TurnConfig turn{"north-wind", {"turn:127.0.0.1:3478"}, std::chrono::seconds(3600)};
  std::string peer_id(64, 'a');
  for (std::size_t i = 1; i < peer_id.size(); i += 2) peer_id[i] = 'b';
  // Passing the time in keeps the result repeatable: 1700000000 + 3600 gives the 1700003600 that
  // opens the username.
  auto credentials =
      turn_credentials(turn, peer_id, std::chrono::system_clock::time_point(std::chrono::seconds(1700000000)));
  EXPECT_EQ(credentials.username, "1700003600:" + peer_id);
  EXPECT_EQ(credentials.credential, "w04eaiCPlpjPzaAoOTbXWosCV0E=");
}

TEST(TurnCredentials, ProvenClientGetsItsOwnRelayEntryBesideTheStunOnes) {
  auto config = test_config();
  config.ice_servers = json::parse(R"([{"urls":"stun:127.0.0.1:3478"}])");
  config.turn = TurnConfig{
      "shared", {"turn:127.0.0.1:3478?transport=udp", "turn:127.0.0.1:3478?transport=tcp"}, std::chrono::seconds(600)};
  RunningServer server(config);
  auto ann = TestIdentity::from_seed(0x10);
  TestClient client(server.port());
  // Read before joining, and again once the frame has arrived, so the moment of issue lies between
  // the two.
  auto before = std::chrono::system_clock::now();
  client.join(ann);
  auto ice = client.receive_type("ice-servers");
  auto after = std::chrono::system_clock::now();
  ASSERT_TRUE(ice);

  const auto& servers = (*ice)["servers"];
  // One configured STUN entry plus one relay entry; a fatal check, because servers[1] is indexed
  // below.
  ASSERT_EQ(servers.size(), 2u);
  EXPECT_EQ(servers[0], config.ice_servers[0]);
  const auto& relay = servers[1];
  EXPECT_EQ(relay["urls"], json(config.turn.urls));
  auto username = relay["username"].get<std::string>();
  auto colon = username.find(':');
  ASSERT_NE(colon, std::string::npos);
  EXPECT_EQ(username.substr(colon + 1), ann.peer_id);
  // Expires ttl after it was handed out.
  auto expiry = std::stoll(username.substr(0, colon));
  // Cuts to whole seconds like the expiry: with a start of 100.9 the lower bound is 700, not
  // 700.9, which a correct expiry of 700 would miss.
  auto seconds = [](auto time) {
    return std::chrono::duration_cast<std::chrono::seconds>(time.time_since_epoch()).count();
  };
  EXPECT_GE(expiry, seconds(before) + 600);
  EXPECT_LE(expiry, seconds(after) + 600);
  EXPECT_EQ(relay["credential"], hmac_sha1_base64("shared", username));
  // Just urls, username and credential, so an extra field such as the shared secret would fail
  // here.
  EXPECT_EQ(relay.size(), 3u);
}

TEST(TurnOptions, ReadsUrlsSecretAndTtl) {
  auto path = ::testing::TempDir() + "turn-secret";
  // The temporary stream closes at the end of this statement, so the text is on file before parse
  // reads it.
  std::ofstream(path) << "from-a-file\nsecond line ignored\n";
  // A repeated --turn-url adds to the list and a comma splits one value: two URLs and then one
  // make three, in order.
  auto config = parse({"--turn-url", "turn:127.0.0.1:3478?transport=udp,turns:relay.example:5349", "--turn-url",
                       "turn:[::1]:3478", "--turn-secret-file", path.c_str(), "--turn-ttl", "120"});
  ASSERT_TRUE(config.ok()) << config.error().message;
  EXPECT_EQ(config->turn.urls, (std::vector<std::string>{"turn:127.0.0.1:3478?transport=udp",
                                                         "turns:relay.example:5349", "turn:[::1]:3478"}));
  EXPECT_EQ(config->turn.secret, "from-a-file");
  EXPECT_EQ(config->turn.ttl, std::chrono::seconds(120));

  auto plain = parse({"--turn-url", "turn:127.0.0.1:3478", "--turn-secret", "s3cret"});
  ASSERT_TRUE(plain.ok()) << plain.error().message;
  EXPECT_EQ(plain->turn.secret, "s3cret");
  EXPECT_EQ(plain->turn.ttl, std::chrono::seconds(86400));
  EXPECT_FALSE(parse({}).value().turn.enabled());
}

TEST(TurnOptions, RefusesBadValuesWithoutShowingTheSecret) {
  auto empty_file = ::testing::TempDir() + "turn-secret-empty";
  // The first line is empty, so the file yields no secret.
  std::ofstream(empty_file) << "\n";
  // The TTL rows use 59, one second under a minute, 604801, one second over seven days (7 * 86400
  // = 604800), and a value with a unit.
  const std::vector<std::vector<const char*>> cases = {
      {"--turn-url", "turn:127.0.0.1:3478"},
      {"--turn-secret", "hunter2-secret"},
      {"--turn-url", "stun:127.0.0.1:3478", "--turn-secret", "hunter2-secret"},
      {"--turn-url", "turn:a,,turn:b", "--turn-secret", "hunter2-secret"},
      {"--turn-url", "turn:a b", "--turn-secret", "hunter2-secret"},
      {"--turn-url", "turn:1,turn:2,turn:3,turn:4,turn:5,turn:6,turn:7,turn:8,turn:9", "--turn-secret",
       "hunter2-secret"},
      {"--turn-url", "turn:127.0.0.1:3478", "--turn-secret", ""},
      {"--turn-url", "turn:127.0.0.1:3478", "--turn-secret-file", "/nonexistent/secret"},
      {"--turn-url", "turn:127.0.0.1:3478", "--turn-secret-file", empty_file.c_str()},
      {"--turn-url", "turn:127.0.0.1:3478", "--turn-secret", "hunter2-secret", "--turn-ttl", "59"},
      {"--turn-url", "turn:127.0.0.1:3478", "--turn-secret", "hunter2-secret", "--turn-ttl", "604801"},
      {"--turn-url", "turn:127.0.0.1:3478", "--turn-secret", "hunter2-secret", "--turn-ttl", "1h"},
  };
  for (const auto& args : cases) {
    auto config = parse(args);
    ASSERT_FALSE(config.ok()) << args[1];
    // Searching for the first part of the secret also catches a message that quotes it only
    // partly.
    EXPECT_EQ(config.error().message.find("hunter2"), std::string::npos) << config.error().message;
  }
  std::string long_secret(1025, 's');
  EXPECT_FALSE(parse({"--turn-url", "turn:x:1", "--turn-secret", long_secret.c_str()}).ok());
}

}  // namespace
}  // namespace quorvale::signal::testing
