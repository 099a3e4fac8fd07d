#include <gtest/gtest.h>

#include <sodium.h>

#include <random>

#include "files/base64.hpp"

namespace quorvale::testing {
namespace {

constexpr int kVariant = sodium_base64_VARIANT_ORIGINAL;

std::string sodium_encode(const std::vector<std::uint8_t>& bytes) {
  std::string out(sodium_base64_ENCODED_LEN(bytes.size(), kVariant), '\0');
  sodium_bin2base64(out.data(), out.size(), bytes.data(), bytes.size(), kVariant);
  out.pop_back();
  return out;
}

// libsodium's strict reading: the whole text, one padded string.
std::optional<std::vector<std::uint8_t>> sodium_decode(const std::string& text) {
  std::vector<std::uint8_t> out(text.size());
  size_t length = 0;
  const char* end = nullptr;
  if (sodium_base642bin(out.data(), out.size(), text.data(), text.size(), nullptr, &length, &end, kVariant) != 0 ||
      end != text.data() + text.size()) {
    return std::nullopt;
  }
  out.resize(length);
  return out;
}

// The codec agrees with libsodium's: on every length of random bytes, and on
// random texts made of the alphabet and "=", valid or not.
TEST(Base64Test, AgreesWithLibsodium) {
  std::mt19937 random(7);
  for (size_t size = 0; size < 300; ++size) {
    std::vector<std::uint8_t> bytes(size);
    for (auto& byte : bytes) byte = static_cast<std::uint8_t>(random());
    std::string text = to_base64(bytes);
    ASSERT_EQ(text, sodium_encode(bytes)) << size;
    ASSERT_EQ(from_base64(text), bytes) << size;
  }
  const std::string letters = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/=";
  int valid = 0;
  for (int i = 0; i < 20000; ++i) {
    std::string text(4 * (1 + random() % 3), 'A');
    for (auto& c : text) c = random() % 4 == 0 ? '=' : letters[random() % letters.size()];
    // Mostly well-formed padding, so the leftover-bits rule is reached often.
    if (i % 2 == 0) text.replace(text.size() - 2, 2, random() % 2 ? "==" : text.substr(text.size() - 2, 1) + "=");
    auto expected = sodium_decode(text);
    valid += expected.has_value();
    ASSERT_EQ(from_base64(text), expected) << text;
  }
  EXPECT_GT(valid, 100);
}

TEST(Base64Test, RefusesWhatIsNotOnePaddedString) {
  for (const char* text :
       {"A", "AA", "AAA", "A===", "====", "AA=A", "AAAA====", "AB==", "ABC=", "AA==AAAA", "AAA\n", "AA A", "-_AA"}) {
    EXPECT_EQ(from_base64(text), std::nullopt) << text;
  }
  EXPECT_EQ(from_base64(""), std::vector<std::uint8_t>{});
  EXPECT_EQ(from_base64("AA=="), std::vector<std::uint8_t>{0});
}

}  // namespace
}  // namespace quorvale::testing
