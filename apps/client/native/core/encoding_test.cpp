/*
 * Checks the hex codec and the UTF-8 checker against tables of inputs and exact error sentences.
 * The hex cases cover both directions and the way a bad character is quoted. The UTF-8 cases write
 * their bytes as hex and separate broken sequences from ones cut off by the end of the input.
 */
#include <gtest/gtest.h>

#include "core/hex.hpp"
#include "core/utf8_check.hpp"
#include "crypto/test_bytes.hpp"

namespace quorvale {
namespace {

TEST(Hex, EncodesLowercaseAndDecodesEitherCase) {
  std::vector<uint8_t> bytes = {0x00, 0x0f, 0xab, 0xff};
  EXPECT_EQ(to_hex(bytes), "000fabff");
  for (const char* text : {"000fabff", "000FABFF", "000fAbFf"}) {
    auto decoded = from_hex(text);
    ASSERT_TRUE(decoded.ok()) << text;
    EXPECT_EQ(*decoded, bytes);
  }
  EXPECT_TRUE(from_hex("")->empty());
}

TEST(Hex, RejectsWithTheDecoderSentences) {
  struct Case {
    // A std::string, because one case contains a NUL byte that a plain C string would end at.
    std::string text;
    const char* error;
  };
  // The text "00 1" has four characters, so it passes the length check and fails at the space,
  // index 2.
  const Case cases[] = {
      {"abc", "Odd number of digits"},
      // Length is checked before the digits.
      {"xyz", "Odd number of digits"},
      {"zz", "Invalid character 'z' at position 0"},
      {"0g", "Invalid character 'g' at position 1"},
      {"00 1", "Invalid character ' ' at position 2"},
      {"0x00", "Invalid character 'x' at position 1"},
      {"00\n0", "Invalid character '\\n' at position 2"},
      {"ab'c", "Invalid character '\\'' at position 2"},
      {std::string("a\0", 2), "Invalid character '\\0' at position 1"},
      {"00\x01"
       "0",
       "Invalid character '\\u{1}' at position 2"},
      // Positions count bytes; the whole character is shown.
      {"00\xc3\xa9", "Invalid character '\xc3\xa9' at position 2"},
      // A broken sequence is escaped, never copied into the sentence.
      {"00\xc3(", "Invalid character '\\u{c3}' at position 2"},
  };
  for (const auto& c : cases) {
    auto decoded = from_hex(c.text);
    ASSERT_FALSE(decoded.ok()) << c.text;
    EXPECT_EQ(decoded.error().message, c.error);
  }
}

TEST(Utf8Check, DescribesTheFirstInvalidSequence) {
  struct Case {
    const char* hex;
    const char* error;  // nullptr: valid
  };
  // In "e28241" the bytes e2 82 start a character and 41 breaks it, hence 2 bytes. In "61e282" the
  // same start meets the end of the input, hence "incomplete".
  const Case cases[] = {
      {"", nullptr},
      {"68c3a9e282acf09f9880", nullptr},  // "h", "é", "€", an emoji
      {"61ff62", "invalid utf-8 sequence of 1 bytes from index 1"},
      {"6180", "invalid utf-8 sequence of 1 bytes from index 1"},
      {"c0af", "invalid utf-8 sequence of 1 bytes from index 0"},      // overlong
      {"eda080", "invalid utf-8 sequence of 1 bytes from index 0"},    // surrogate
      {"f4908080", "invalid utf-8 sequence of 1 bytes from index 0"},  // above U+10FFFF
      {"61e282", "incomplete utf-8 byte sequence from index 1"},
      {"e28241", "invalid utf-8 sequence of 2 bytes from index 0"},
      {"f09f9841", "invalid utf-8 sequence of 3 bytes from index 0"},
  };
  for (const auto& c : cases) {
    auto error = utf8_error(testing::unhex(c.hex));
    if (c.error == nullptr) {
      // The streamed *error is evaluated only when the expectation fails, which is when it holds a
      // value.
      EXPECT_FALSE(error) << c.hex << ": " << *error;
    } else {
      ASSERT_TRUE(error) << c.hex;
      EXPECT_EQ(*error, c.error) << c.hex;
    }
  }
}

}  // namespace
}  // namespace quorvale
