/*
 * Checks credential derivation and the key blob against the real libraries. The layout test opens
 * a blob with direct libargon2 and libsodium calls, so a mistake shared by encrypt_key and
 * decrypt_key would still show. The refusal test builds damaged blobs and compares the exact error
 * text.
 */
#include <argon2.h>
#include <gtest/gtest.h>
#include <sodium.h>

#include "core/hex.hpp"
#include "crypto/sodium.hpp"
#include "identity/credential.hpp"

namespace quorvale {
namespace {

Key32 fixed_seed(uint8_t fill) {
  std::array<uint8_t, 32> bytes;
  bytes.fill(fill);
  return Key32(bytes);
}

TEST(DeriveIdentity, SameCredentialsSameKeyAndAnyChangeAnother) {
  auto alice = derive_identity("alice", "hunter2");
  ASSERT_TRUE(alice.ok());
  EXPECT_EQ(derive_identity("alice", "hunter2")->peer_id(), alice->peer_id());
  // One changed letter in the name alters the salt, and the next line changes the password
  // instead; both must give another peer id.
  EXPECT_NE(derive_identity("alicf", "hunter2")->peer_id(), alice->peer_id());
  EXPECT_NE(derive_identity("alice", "hunter3")->peer_id(), alice->peer_id());
  // Any password is accepted, the empty one too.
  EXPECT_TRUE(derive_identity("alice", "").ok());
}

TEST(KeyBlob, LayoutIsSaltNonceSealedSeedUnderArgon2OfThePassword) {
  Key32 seed = fixed_seed(0x42);
  auto blob = encrypt_key(seed, "pw");
  ASSERT_TRUE(blob.ok());
  ASSERT_EQ(blob->size(), 76u);

  // Opened without our code: libargon2 for the key, libsodium for the seal.
  std::array<uint8_t, 32> key;
  // The costs are written out as numbers, not taken from the header's constants, so changing a
  // constant there fails this test.
  ASSERT_EQ(argon2_hash(2, 19456, 1, "pw", 2, blob->data(), 16, key.data(), key.size(), nullptr, 0, Argon2_id,
                        ARGON2_VERSION_13),
            ARGON2_OK);
  std::array<uint8_t, 32> opened;
  // The offsets pin the layout: salt at 0, nonce at 16, sealed seed at 28. 48 is the 32-byte seed
  // plus a 16-byte tag, with no associated data.
  ASSERT_EQ(crypto_aead_chacha20poly1305_ietf_decrypt(opened.data(), nullptr, nullptr, blob->data() + 28, 48, nullptr,
                                                      0, blob->data() + 16, key.data()),
            0);
  EXPECT_EQ(to_hex(opened), to_hex(seed.bytes()));

  auto decrypted = decrypt_key(*blob, "pw");
  ASSERT_TRUE(decrypted.ok());
  EXPECT_EQ(to_hex(decrypted->bytes()), to_hex(seed.bytes()));
  // Fresh salt and nonce on every write.
  EXPECT_NE(*encrypt_key(seed, "pw"), *blob);
}

TEST(KeyBlob, RefusesEachBadBlobWithItsSentence) {
  Key32 seed = fixed_seed(7);
  auto blob = encrypt_key(seed, "pw");
  ASSERT_TRUE(blob.ok());
  auto altered = *blob;
  // Byte 40 lies 12 bytes into the sealed part, so the derived key is still right and the tag
  // check has to catch the flipped bit.
  altered[40] ^= 0x01;

  // A well-sealed 31-byte secret: authentic, but not a seed.
  std::vector<uint8_t> short_secret(28 + 31 + 16);
  // Fills the 16-byte salt and 12-byte nonce in one call; the key below is then derived from that
  // salt.
  random_bytes(std::span(short_secret).first(28));
  auto key = argon2id("pw", std::span(short_secret).first(16));
  ASSERT_TRUE(key.ok());
  std::vector<uint8_t> secret(31, 9);
  crypto_aead_chacha20poly1305_ietf_encrypt(short_secret.data() + 28, nullptr, secret.data(), secret.size(), nullptr, 0,
                                            nullptr, short_secret.data() + 16, key->data());

  struct Case {
    const char* name;
    std::vector<uint8_t> blob;
    const char* password;
    const char* error;
  };
  // The first two cases sit on either side of the 28-byte header: one byte short of it, then a
  // full header with no room for a tag.
  const Case cases[] = {
      {"27 bytes", std::vector<uint8_t>(27, 0), "pw", "encrypted key blob too short"},
      {"28 bytes", std::vector<uint8_t>(28, 0), "pw", "wrong password or corrupted key file"},
      {"wrong password", *blob, "pW", "wrong password or corrupted key file"},
      {"altered", altered, "pw", "wrong password or corrupted key file"},
      {"31-byte secret", short_secret, "pw", "decrypted key has wrong length"},
  };
  for (const auto& c : cases) {
    auto result = decrypt_key(c.blob, c.password);
    ASSERT_FALSE(result.ok()) << c.name;
    EXPECT_EQ(result.error().message, c.error) << c.name;
  }
}

}  // namespace
}  // namespace quorvale
