/*
 * Checks binary frames in both directions and how calls that use them are answered. The first
 * tests feed built or hand-written frames to the parser. The BinaryAnswers tests run whole calls
 * through a small table of two commands, one answering with bytes and one taking them, and compare
 * the exact output. The same commands then run in line mode, where bytes appear as a JSON array.
 */
#include "bridge/binary_frame.hpp"

#include <gtest/gtest.h>

#include "bridge/line_transport.hpp"
#include "bridge/request_parser.hpp"

namespace quorvale {
namespace {

// Holds a zero, bytes above 0x7f and JSON punctuation, so code that treated the bytes as a C
// string, as UTF-8 or as part of the head would fail the comparisons.
const std::vector<std::uint8_t> kBytes = {0, 1, 0xfe, 0xff, '{', '"'};

// A head length written out as the frame has it, for frames built by hand.
std::string length_of(std::uint32_t size) {
  // Lowest byte first: 20 becomes 14 00 00 00. Written apart from binary_frame, so the expected
  // layout does not depend on the code under test.
  return {static_cast<char>(size & 0xff), static_cast<char>((size >> 8) & 0xff), static_cast<char>((size >> 16) & 0xff),
          static_cast<char>(size >> 24)};
}

TEST(BinaryFrame, RequestBytesBecomeTheDataArgument) {
  struct Case {
    // Label printed when an expectation fails, to tell the cases of the loop apart.
    const char* what;
    const char* head;
    std::vector<std::uint8_t> bytes;
  };
  const Case cases[] = {
      {"with arguments", R"({"id":3,"cmd":"write","args":{"firstChunk":2}})", kBytes},
      {"without arguments", R"({"id":3,"cmd":"write"})", kBytes},
      {"with null arguments", R"({"id":3,"cmd":"write","args":null})", kBytes},
      {"no bytes", R"({"id":3,"cmd":"write","args":{}})", {}},
  };
  for (const auto& c : cases) {
    auto request = parse_binary_request(binary_frame(c.head, c.bytes));
    ASSERT_TRUE(request.ok()) << c.what << ": " << request.error().message;
    EXPECT_EQ((*request)["id"], 3) << c.what;
    EXPECT_EQ((*request)["cmd"], "write") << c.what;
    const Json& data = (*request)["args"]["data"];
    // Stops here if the type is wrong, because the decoder below would accept a plain JSON array
    // too.
    ASSERT_TRUE(data.is_binary()) << c.what;
    EXPECT_EQ(decode_json<std::vector<std::uint8_t>>(data).value(), c.bytes) << c.what;
  }
  auto with_args = parse_binary_request(binary_frame(cases[0].head, kBytes));
  EXPECT_EQ((*with_args)["args"]["firstChunk"], 2);
}

TEST(BinaryFrame, MalformedFramesAreRefusedWithTheirReason) {
  // Seventy levels pass the parser's limit of 64. That error comes back from parse_request
  // unchanged, so its text says "invalid request" and not "invalid binary request".
  std::string deep = std::string(70, '[') + std::string(70, ']');
  struct Case {
    const char* what;
    std::string frame;
    const char* error;
  };
  // The two oversized heads differ on purpose: 16385 bytes are really present, one over the limit,
  // while 4294967295 has only two bytes behind it and still gets the limit error, since the limit
  // is checked before the frame's size. The head {"cmd":"c"} is 11 bytes long, hence "only 11
  // follow" for a claimed 20.
  const Case cases[] = {
      {"empty", "", "invalid binary request: 0 bytes, shorter than a head length"},
      {"cut inside the length", std::string("\x05\x00\x00", 3),
       "invalid binary request: 3 bytes, shorter than a head length"},
      {"head longer than the frame", length_of(20) + R"({"cmd":"c"})",
       "invalid binary request: head of 20 bytes, but only 11 follow"},
      {"head beyond the limit", length_of(0xffffffff) + "{}",
       "invalid binary request: head of 4294967295 bytes, more than 16384"},
      {"head just over the limit", length_of(16385) + std::string(16385, ' '),
       "invalid binary request: head of 16385 bytes, more than 16384"},
      {"head not JSON", binary_frame("not json", kBytes), "invalid binary request: head is not a JSON object"},
      {"head JSON cut short", binary_frame(R"({"cmd":"c")", kBytes),
       "invalid binary request: head is not a JSON object"},
      {"head an array", binary_frame(R"(["cmd"])", kBytes), "invalid binary request: head is not a JSON object"},
      {"empty head", binary_frame("", kBytes), "invalid binary request: head is not a JSON object"},
      {"arguments not an object", binary_frame(R"({"cmd":"c","args":[1]})", kBytes),
       "invalid binary request: args are not an object"},
      {"data twice", binary_frame(R"({"cmd":"c","args":{"data":[1]}})", kBytes),
       "invalid binary request: args already hold data"},
      {"head nested too deep", binary_frame(deep, kBytes), "invalid request: nested deeper than 64 levels"},
  };
  for (const auto& c : cases) {
    auto request = parse_binary_request(c.frame);
    ASSERT_FALSE(request.ok()) << c.what;
    EXPECT_EQ(request.error().message, c.error) << c.what;
  }
}

Result<Json> bytes_of(std::uint64_t count) {
  // Keeps the end iterator below inside kBytes: counts 0 to 6 succeed, and 9 gives the error the
  // tests expect.
  if (count > kBytes.size()) return fail("too many: " + std::to_string(count));
  return Json::binary(std::vector<std::uint8_t>(kBytes.begin(), kBytes.begin() + static_cast<long>(count)));
}

// Takes bytes but answers with a plain number, so its answer goes out as text even when the
// request came as a frame.
Result<Json> size_of(std::vector<std::uint8_t> data) { return Json(data.size()); }

class BinaryAnswers : public ::testing::Test {
 protected:
  BinaryAnswers() {
    table.add("bytes_of", {"count"}, &bytes_of);
    table.add("size_of", {"data"}, &size_of);
  }
  BridgeMessage answer(const Result<Json>& request) { return answer_message(table, state, request); }

  StateRegistry state;
  CommandTable table;
};

TEST_F(BinaryAnswers, BytesGoAsAFrameAndEverythingElseAsText) {
  BridgeMessage bytes = answer(parse_request(R"({"id":"q7","cmd":"bytes_of","args":{"count":4}})"));
  ASSERT_TRUE(bytes.binary);
  std::string head = R"({"id":"q7"})";
  // The explicit length 4 is needed because the literal starts with a zero byte, where a C string
  // would end.
  EXPECT_EQ(bytes.data, length_of(static_cast<std::uint32_t>(head.size())) + head + std::string("\x00\x01\xfe\xff", 4));

  // An empty binary result is still a frame: the length 8, the head {"id":1} and nothing after it.
  BridgeMessage none = answer(parse_request(R"({"id":1,"cmd":"bytes_of","args":{"count":0}})"));
  EXPECT_TRUE(none.binary);
  EXPECT_EQ(none.data, length_of(8) + R"({"id":1})");

  // The result decides the form, not the command: bytes_of answers with text when it fails.
  BridgeMessage refused = answer(parse_request(R"({"id":2,"cmd":"bytes_of","args":{"count":9}})"));
  EXPECT_FALSE(refused.binary);
  EXPECT_EQ(refused.data, R"({"id":2,"error":"too many: 9"})");

  // No head could be read, so there is no id to return and the answer carries null.
  BridgeMessage malformed = answer(parse_binary_request(std::string("\x01", 1)));
  EXPECT_FALSE(malformed.binary);
  EXPECT_EQ(malformed.data, R"({"id":null,"error":"invalid binary request: 1 bytes, shorter than a head length"})");
}

TEST_F(BinaryAnswers, AFramesBytesReachTheCommandLikeAJsonByteArray) {
  BridgeMessage framed = answer(parse_binary_request(binary_frame(R"({"id":5,"cmd":"size_of"})", kBytes)));
  EXPECT_FALSE(framed.binary);
  EXPECT_EQ(framed.data, R"({"id":5,"ok":6})");
  // These numbers are kBytes in decimal, so both routes must report a size of 6.
  BridgeMessage as_json = answer(parse_request(R"({"id":5,"cmd":"size_of","args":{"data":[0,1,254,255,123,34]}})"));
  EXPECT_EQ(as_json.data, framed.data);
}

TEST_F(BinaryAnswers, LineModeGivesBytesAsAJsonArray) {
  EXPECT_EQ(answer_line(table, state, R"({"id":1,"cmd":"bytes_of","args":{"count":3}})"), R"({"id":1,"ok":[0,1,254]})");
  EXPECT_EQ(answer_line(table, state, R"({"id":1,"cmd":"bytes_of","args":{"count":0}})"), R"({"id":1,"ok":[]})");
}

}  // namespace
}  // namespace quorvale
