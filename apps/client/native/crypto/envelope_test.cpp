/*
 * Checks the envelope functions directly, then the contact cipher built on the same format. Round
 * trips cover fresh nonces, size overhead and empty input, while the failure cases compare exact
 * error messages, so rewording an error breaks these tests. Keys for the envelope tests are random
 * on each run, whereas the contact tests use identities built from fixed numbers so that a known
 * key can be compared.
 */
#include <gtest/gtest.h>

#include "crypto/envelope.hpp"
#include "crypto/sodium.hpp"
#include "crypto/test_bytes.hpp"
#include "identity/contact_cipher.hpp"

namespace quorvale {
namespace {

using testing::bytes_of;
using testing::identity_from;

Key32 random_key() {
  Key32 key;
  random_bytes(std::span(key.data(), key.size()));
  return key;
}

TEST(Envelope, SealsWithAFreshNonceAndOpens) {
  Key32 key = random_key();
  auto plaintext = bytes_of("same text");
  auto first = encrypt_with_key(key, plaintext);
  auto second = encrypt_with_key(key, plaintext);
  ASSERT_TRUE(first.ok() && second.ok());
  EXPECT_EQ(first->size(), plaintext.size() + kEnvelopeOverhead);
  // Same key and same plaintext, so only the random nonce can make the two envelopes differ.
  EXPECT_NE(*first, *second);
  EXPECT_EQ(*decrypt_with_key(key, *first), plaintext);
  EXPECT_EQ(*decrypt_with_key(key, *second), plaintext);

  // An empty plaintext is valid input: the envelope is just the nonce and tag, and it opens to an
  // empty vector.
  auto empty = encrypt_with_key(key, {});
  ASSERT_TRUE(empty.ok());
  EXPECT_EQ(empty->size(), 28u);
  EXPECT_TRUE(decrypt_with_key(key, *empty)->empty());
}

TEST(Envelope, RefusesShortAlteredOrForeignEnvelopes) {
  Key32 key = random_key();
  auto sealed = encrypt_with_key(key, bytes_of("secret"));
  ASSERT_TRUE(sealed.ok());
  auto flipped = *sealed;
  // The last byte belongs to the tag and byte 0 to the nonce, so each copy damages a different
  // part of the envelope.
  flipped.back() ^= 1;
  auto nonce_flipped = *sealed;
  nonce_flipped[0] ^= 1;

  struct Case {
    const char* name;
    std::vector<uint8_t> envelope;
    const char* error;
  };
  // The first four cases stop at the length checks: 11 bytes cannot hold a nonce, and 12 or 20
  // leave 0 or 8 bytes where a 16-byte tag is needed. The last three are long enough to reach the
  // AEAD. "secret" seals to 34 bytes, so the truncated copy has 33 and fails on its tag rather
  // than its length.
  const Case cases[] = {
      {"empty", {}, "ciphertext too short (missing nonce)"},
      {"11 bytes", std::vector<uint8_t>(11, 0), "ciphertext too short (missing nonce)"},
      {"nonce only", std::vector<uint8_t>(12, 0), "decrypt failed: authentication failed"},
      {"20 bytes", std::vector<uint8_t>(20, 0), "decrypt failed: authentication failed"},
      {"tag altered", flipped, "decrypt failed: authentication failed"},
      {"nonce altered", nonce_flipped, "decrypt failed: authentication failed"},
      {"truncated", std::vector<uint8_t>(sealed->begin(), sealed->end() - 1), "decrypt failed: authentication failed"},
  };
  for (const auto& c : cases) {
    auto opened = decrypt_with_key(key, c.envelope);
    ASSERT_FALSE(opened.ok()) << c.name;
    EXPECT_EQ(opened.error().message, c.error) << c.name;
  }
  auto foreign = decrypt_with_key(random_key(), *sealed);
  ASSERT_FALSE(foreign.ok());
  EXPECT_EQ(foreign.error().message, "decrypt failed: authentication failed");
}

TEST(ContactCipher, OpensOnlyUnderTheSealingIdentity) {
  Identity owner = identity_from(1);
  const std::string contact = R"({"direction":"outgoing","display_name":"Zoë","peer_id":"ab","status":"accepted"})";
  auto sealed = encrypt_contact_data(owner, contact);
  ASSERT_TRUE(sealed.ok());
  // Both sizes count bytes, so the two-byte "ë" in the name does not upset the sum.
  EXPECT_EQ(sealed->size(), contact.size() + kEnvelopeOverhead);

  auto opened = decrypt_contact_data(owner, *sealed);
  ASSERT_TRUE(opened.ok()) << opened.error().message;
  EXPECT_EQ(*opened, contact);

  // The contact key for this seed, computed with an independent HKDF.
  auto independent_key = testing::unhex("fa59f5067ca4217a089e8bdb16cadc88254c25fab095d4d59df4f517fff1cda5");
  // A round trip alone would still pass if sealing and opening changed their key derivation
  // together. Opening with a fixed key catches that, because contacts already stored would become
  // unreadable.
  auto independent = decrypt_with_key(Key32(std::span<const uint8_t, 32>(independent_key.data(), 32)), *sealed);
  ASSERT_TRUE(independent.ok());
  EXPECT_EQ(std::string(independent->begin(), independent->end()), contact);

  auto other = decrypt_contact_data(identity_from(2), *sealed);
  ASSERT_FALSE(other.ok());
  EXPECT_EQ(other.error().message, "decrypt failed: authentication failed");

  // Five bytes cannot hold the nonce, and the envelope error comes through the contact layer
  // unchanged.
  auto short_row = decrypt_contact_data(owner, std::vector<uint8_t>(5, 0));
  ASSERT_FALSE(short_row.ok());
  EXPECT_EQ(short_row.error().message, "ciphertext too short (missing nonce)");
}

TEST(ContactCipher, RefusesPlaintextThatIsNotUtf8) {
  Identity owner = identity_from(3);
  // The byte 0xff never occurs in valid UTF-8. Sealing accepts it, and opening authenticates but
  // then reports index 2, just after "ok".
  auto sealed = encrypt_contact_data(owner, std::string("ok\xff", 3));
  ASSERT_TRUE(sealed.ok());
  auto opened = decrypt_contact_data(owner, *sealed);
  ASSERT_FALSE(opened.ok());
  EXPECT_EQ(opened.error().message,
            "invalid UTF-8 in decrypted contact data: invalid utf-8 sequence of 1 bytes from index 2");
}

}  // namespace
}  // namespace quorvale
