#include <gtest/gtest.h>

#include "files/utf8_text.hpp"

namespace quorvale {
namespace {

TEST(LossyUtf8, ReplacesEachBrokenPieceOnce) {
  struct Case {
    std::string input;
    std::string expected;
  };
  const std::string r = "\xEF\xBF\xBD";  // U+FFFD
  const Case cases[] = {
      {"plain.txt", "plain.txt"},
      {"caf\xC3\xA9", "caf\xC3\xA9"},
      {"a\xFF"
       "b",
       "a" + r + "b"},
      {"\xE2\x82", r},  // truncated at the end
      {"\xE2\x82"
       "A",
       r + "A"},                            // truncated before ASCII
      {"\xC0\xAF", r + r},                  // overlong slash
      {"\xE0\x80\x41", r + r + "A"},        // overlong lead stops at its second byte
      {"\xED\xA0\x80", r + r + r},          // UTF-16 surrogate
      {"\xF4\x90\x80\x80", r + r + r + r},  // above U+10FFFF
      {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
  };
  for (const auto& c : cases) EXPECT_EQ(lossy_utf8(c.input), c.expected) << c.input;
}

TEST(LowerUtf8, LowersBeyondAscii) {
  EXPECT_EQ(lower_utf8("README.TXT"), "readme.txt");
  EXPECT_EQ(lower_utf8("\xC3\x84PFEL"), "\xC3\xA4pfel");                          // Ä
  EXPECT_EQ(lower_utf8("\xCE\xA9MEGA"), "\xCF\x89mega");                          // Ω
  EXPECT_EQ(lower_utf8("\xD0\x9F\xD1\x80\xD0\xB8"), "\xD0\xBF\xD1\x80\xD0\xB8");  // При
}

}  // namespace
}  // namespace quorvale
