/*
 * Checks the message parser and the frame builders by calling them directly, with no socket or
 * server. Parser tests feed JSON text in and look at the error text or at the variant alternative
 * that comes back. Builder tests parse the produced frames again and compare them with the input.
 * Both sides share the limit kMaxFrameChars, which is measured in UTF-16 units by utf16_length,
 * not in bytes.
 */
#include "protocol.hpp"

#include <gtest/gtest.h>

namespace quorvale::signal {
namespace {

using nlohmann::json;

// 64 lowercase hex digits are the accepted shape of a peer id; the same length in uppercase, or 63
// digits, is refused below.
const std::string kPeerA(64, 'a');
const std::string kPeerB = std::string(63, 'b') + "1";

// A valid peer id that sorts by i.
std::string numbered_peer_id(int i) {
  // 64 digits and the terminator. Zero padding makes text order follow number order: 9 ends in
  // "09" and 10 in "0a", so the first sorts before the second.
  char id[65];
  std::snprintf(id, sizeof id, "%064x", i);
  return id;
}

// The string constructor can only repeat a single char; this repeats whole UTF-8 sequences and
// escapes.
std::string repeated(const std::string& text, std::size_t times) {
  std::string result;
  for (std::size_t i = 0; i < times; ++i) result += text;
  return result;
}

// The error text tells how far parsing got: no object with a string type, a type that is not
// known, or a known type whose fields fail their checks. The size limit has its own text.
TEST(ParseClientMessage, RefusesWhatClientsNeverSend) {
  struct Case {
    std::string text;
    std::string error;
  };
  // Ends inside the open peerId string, so a case appends the id and then closes the quote itself.
  const std::string register_head = R"({"type":"register","displayName":"ann","deviceId":"d1","peerId":")";
  const std::string named = R"({"type":"register","deviceId":"d1","peerId":")" + kPeerA + R"(","displayName":")";
  // Names are bounded in two ways. 65 letters are one character more than the longest name
  // accepted further down. 54 euro signs are only 54 characters but 162 bytes, while 50 of them,
  // 150 bytes, pass there.
  const Case cases[] = {
      {"not json", "malformed message"},
      {"[1,2]", "malformed message"},
      {R"({"peerId":"x"})", "malformed message"},
      {R"({"type":7})", "malformed message"},
      {std::string(20, '[') + std::string(20, ']'), "malformed message"},
      {R"({"type":"subscribe"})", "unknown message type"},
      {register_head + std::string(64, 'A') + R"("})", "invalid register payload"},
      {register_head + std::string(63, 'a') + R"("})", "invalid register payload"},
      {R"({"type":"register","peerId":")" + kPeerA + R"(","displayName":"ann"})", "invalid register payload"},
      {register_head + kPeerA + R"(","geo":{"lat":91,"lng":0}})", "invalid register payload"},
      {register_head + kPeerA + R"(","geo":{"lat":"1","lng":0}})", "invalid register payload"},
      {R"({"type":"register","peerId":")" + kPeerA + R"(","displayName":")" + std::string(257, 'n') +
           R"(","deviceId":"d"})",
       "invalid register payload"},
      // Display names too long in characters or in escaped bytes, or with control characters.
      {named + std::string(65, 'n') + R"("})", "invalid register payload"},
      {named + repeated("\xE2\x82\xAC", 54) + R"("})", "invalid register payload"},
      {named + R"(a\u0007b"})", "invalid register payload"},
      {named + R"(a\u007fb"})", "invalid register payload"},
      {named + R"(a\u0085b"})", "invalid register payload"},
      {R"({"type":"challenge-response","signature":"abc"})", "invalid challenge-response payload"},
      {R"({"type":"challenge-response","signature":")" + std::string(128, 'g') + R"("})",
       "invalid challenge-response payload"},
      {R"({"type":"signal","targetPeerId":"short","payload":{"type":"offer","sdp":"v=0"}})", "invalid signal payload"},
      {R"({"type":"signal","targetPeerId":")" + kPeerB + R"(","payload":{"type":"offer"}})", "invalid signal payload"},
      {R"({"type":"signal","targetPeerId":")" + kPeerB + R"(","payload":{"type":"bye","sdp":"x"}})",
       "invalid signal payload"},
      // sdpMid may be null but must be present.
      {R"({"type":"signal","targetPeerId":")" + kPeerB +
           R"(","payload":{"type":"ice-candidate","candidate":"c","sdpMLineIndex":0}})",
       "invalid signal payload"},
      {R"({"type":"signal","targetPeerId":")" + kPeerB +
           R"(","payload":{"type":"ice-candidate","candidate":"c","sdpMid":null,"sdpMLineIndex":0.5}})",
       "invalid signal payload"},
      {R"({"type":"geo-update","geo":null})", "invalid geo-update payload"},
      {R"({"type":"geo-update","geo":{"lat":0,"lng":181}})", "invalid geo-update payload"},
      {R"({"type":"pong","pad":")" + std::string(kMaxFrameChars, 'x') + R"("})", "message too large"},
  };
  for (const auto& c : cases) {
    auto parsed = parse_client_message(c.text);
    // Leaves the test before error() is read from a result that holds a message. Cutting the text
    // to 120 characters keeps the oversized frame out of the failure output.
    ASSERT_FALSE(parsed.ok()) << c.text.substr(0, 120);
    EXPECT_EQ(parsed.error().message, c.error) << c.text.substr(0, 120);
  }
}

TEST(ParseClientMessage, ReadsEveryClientMessage) {
  auto reg = parse_client_message(R"({"type":"register","peerId":")" + kPeerA +
                                  R"(","displayName":"Ann","deviceId":"d-1","geo":{"lat":52.5,"lng":13.4}})");
  ASSERT_TRUE(reg.ok());
  // A reference into the parsed result, so that result has to stay alive while the fields are
  // read. Another alternative would make std::get throw.
  auto& registered = std::get<RegisterMessage>(*reg);
  EXPECT_EQ(registered.peer_id, kPeerA);
  ASSERT_TRUE(registered.geo.has_value());
  EXPECT_DOUBLE_EQ(registered.geo->lng, 13.4);

  // Leaving geo out is valid and gives an empty optional. An empty display name is valid too.
  auto without_geo =
      parse_client_message(R"({"type":"register","peerId":")" + kPeerA + R"(","displayName":"","deviceId":"d"})");
  ASSERT_TRUE(without_geo.ok());
  EXPECT_FALSE(std::get<RegisterMessage>(*without_geo).geo.has_value());

  EXPECT_TRUE(std::holds_alternative<PongMessage>(*parse_client_message(R"({"type":"pong"})")));
  // 128 hex digits spell a 64-byte signature. Uppercase is accepted here, unlike in a peer id.
  auto response =
      parse_client_message(R"({"type":"challenge-response","signature":")" + std::string(128, 'F') + R"("})");
  ASSERT_TRUE(response.ok());
  EXPECT_TRUE(std::holds_alternative<ChallengeResponseMessage>(*response));
}

TEST(ParseClientMessage, AcceptsEveryDisplayNameTheAppLetsUsersType) {
  // Each name is spliced into the JSON text as it stands, so it must already be in escaped form.
  // The last one is 64 pairs of backslash and quote, 128 bytes that decode to 64 characters.
  const std::string names[] = {
      "",
      std::string(64, 'n'),
      repeated("\xE2\x82\xAC", 50),      // 50 three-byte characters
      repeated("\xF0\x9F\x98\x80", 25),  // 25 emoji, 50 characters as browsers count
      repeated("\\\"", 64),              // 64 quotes, escaped to 128 bytes
  };
  for (const auto& name : names) {
    auto parsed = parse_client_message(R"({"type":"register","deviceId":"d","peerId":")" + kPeerA +
                                       R"(","displayName":")" + name + R"("})");
    ASSERT_TRUE(parsed.ok()) << name;
    // Wrapping the name in quotes and parsing it gives the decoded form, which is what the parser
    // stores.
    EXPECT_EQ(std::get<RegisterMessage>(*parsed).display_name, json::parse('"' + name + '"').get<std::string>());
  }
}

TEST(ParseClientMessage, SignalPayloadKeepsOnlyItsOwnFields) {
  auto parsed = parse_client_message(R"({"type":"signal","targetPeerId":")" + kPeerB +
                                     R"(","payload":{"type":"ice-candidate","candidate":"candidate:1","sdpMid":null,)"
                                     R"("sdpMLineIndex":0,"extra":{"big":[1,2,3]}}})");
  ASSERT_TRUE(parsed.ok());
  const auto& signal = std::get<SignalMessage>(*parsed);
  EXPECT_EQ(signal.target_peer_id, kPeerB);
  // The unknown "extra" object is dropped, while the null sdpMid stays as a key with a null value.
  EXPECT_EQ(signal.payload,
            (json{{"type", "ice-candidate"}, {"candidate", "candidate:1"}, {"sdpMid", nullptr}, {"sdpMLineIndex", 0}}));
}

TEST(Utf16Length, CountsLikeBrowsers) {
  EXPECT_EQ(utf16_length("abc"), 3u);
  EXPECT_EQ(utf16_length("\xC3\xA9"), 1u);          // é
  EXPECT_EQ(utf16_length("\xE2\x82\xAC"), 1u);      // €
  EXPECT_EQ(utf16_length("\xF0\x9F\x98\x80"), 2u);  // an emoji is a surrogate pair
  // A frame of exactly the limit in three-byte characters passes; one more does not.
  const std::string head = R"({"type":"pong","pad":")";
  std::string euros;
  // The frame is the head, the euro signs and two closing characters. Each euro sign adds 1 unit
  // but 3 bytes, so the frame lands exactly on the limit in units while being well over it in
  // bytes.
  for (std::size_t i = 0; i < kMaxFrameChars - head.size() - 2; ++i) euros += "\xE2\x82\xAC";
  EXPECT_TRUE(parse_client_message(head + euros + R"("})").ok());
  EXPECT_FALSE(parse_client_message(head + euros + R"(x"})").ok());
}

TEST(ServerMessages, ListsAreCutToWhatClientsAccept) {
  std::vector<PeerEntry> peers;
  std::vector<MapPeer> map_peers;
  // Each entry carries 64 characters of id and 100 of name, so 3000 entries need at least 492,000
  // characters before any JSON around them.
  for (int i = 0; i < 3000; ++i) {
    peers.push_back({numbered_peer_id(i), std::string(100, 'n')});
    map_peers.push_back({numbered_peer_id(i), std::string(100, 'n'), GeoPoint{1, 2}});
  }
  auto list = peer_list_message(peers);
  auto map = network_map_message({{"ws://127.0.0.1:1", 3000, std::nullopt, "1"}}, map_peers);
  for (const auto* frame : {&list, &map}) {
    // The content is plain ASCII, so bytes and UTF-16 units are the same number. The two checks
    // together pin the length to the last 1000 characters below the limit.
    EXPECT_LE(utf16_length(*frame), kMaxFrameChars);
    EXPECT_GT(frame->size(), kMaxFrameChars - 1000) << "the budget should be used, not wasted";
  }
  auto parsed_list = json::parse(list);
  EXPECT_GT(parsed_list["peers"].size(), 100u);
  // Id 0 is 64 zeros, so its last six digits give the fingerprint "000000".
  EXPECT_EQ(parsed_list["peers"][0],
            (json{{"peerId", peers[0].peer_id}, {"fingerprint", "000000"}, {"displayName", peers[0].display_name}}));
  auto parsed_map = json::parse(map)["topology"];
  EXPECT_EQ(parsed_map["servers"][0]["peerCount"], 3000);
  EXPECT_EQ(parsed_map["servers"][0]["geo"], nullptr);
  // The map peers were built without a URL; theirs comes from the server entry.
  EXPECT_EQ(parsed_map["peers"][1]["serverUrl"], "ws://127.0.0.1:1");
  EXPECT_EQ(parsed_map["peers"][1]["geo"], (json{{"lat", 1.0}, {"lng", 2.0}}));
}

TEST(ServerMessages, WholeListFollowsItsFirstFrameWithinTheBudget) {
  struct Case {
    int peers;
    std::size_t name_length;
    std::size_t byte_budget;
    std::size_t expected_entries;  // 0: as many as fill the budget
  };
  // The first budget is 1,048,576 bytes and holds everyone. The second is 204,800 bytes; at 164
  // bytes or more per peer, at most 1248 of the 3000 fit. In the third the budget is 4,194,304
  // bytes and the names are empty, so the entry count is what stops the list.
  const Case cases[] = {
      {3000, 100, 1 << 20, 3000},  // everyone, most of them as "peer-joined"
      {3000, 100, 200 * 1024, 0},  // as many as the budget holds
      {6000, 0, 4 << 20, 5000},    // never more entries than clients accept
  };
  for (const auto& c : cases) {
    std::vector<PeerEntry> peers;
    for (int i = 0; i < c.peers; ++i) peers.push_back({numbered_peer_id(i), std::string(c.name_length, 'n')});
    auto frames = peer_list_frames(peers, c.byte_budget);
    ASSERT_FALSE(frames.empty());
    auto list = json::parse(frames.front());
    ASSERT_EQ(list["type"], "peer-list");
    EXPECT_LE(utf16_length(frames.front()), kMaxFrameChars);
    // Collects ids across the frames in sending order: first the entries of the list, then one for
    // each "peer-joined" frame.
    std::vector<std::string> ids;
    for (const auto& peer : list["peers"]) ids.push_back(peer["peerId"]);
    std::size_t total_bytes = 0;
    for (const auto& frame : frames) total_bytes += frame.size();
    for (std::size_t i = 1; i < frames.size(); ++i) {
      auto joined = json::parse(frames[i]);
      ASSERT_EQ(joined["type"], "peer-joined");
      ids.push_back(joined["peer"]["peerId"]);
    }
    EXPECT_LE(total_bytes, c.byte_budget);
    // Where the budget decides, the exact count depends on the JSON overhead, so the test asks
    // only that less than 1000 bytes remain unused.
    if (c.expected_entries != 0) {
      EXPECT_EQ(ids.size(), c.expected_entries) << c.peers;
    } else {
      EXPECT_GT(total_bytes, c.byte_budget - 1000) << "the budget should be used, not wasted";
    }
    // Comparing by index proves that the ids are an unbroken run from the start of the input, even
    // where the run is cut short.
    for (std::size_t i = 0; i < ids.size(); ++i) ASSERT_EQ(ids[i], peers[i].peer_id) << "in order, none skipped";
  }
}

TEST(ServerMessages, OversizedSignalIsNotRelayed) {
  // The sdp alone fills the limit, so the JSON around it pushes the frame over. The builder
  // reports this with an empty string.
  json payload = {{"type", "offer"}, {"sdp", std::string(kMaxFrameChars, 's')}};
  EXPECT_EQ(signal_message(kPeerA, payload), "");
  // The same payload with a short sdp goes through, which shows that only the size was refused.
  payload["sdp"] = "v=0";
  EXPECT_EQ(json::parse(signal_message(kPeerA, payload)),
            (json{{"type", "signal"}, {"fromPeerId", kPeerA}, {"payload", payload}}));
}

}  // namespace
}  // namespace quorvale::signal
