/*
 * Turns passwords into key material, with both routes running through argon2id at one fixed cost.
 * derive_identity hashes under a salt made from the username and uses the result directly as the
 * identity's seed. encrypt_key hashes under a random salt and uses the result to seal a seed it is
 * given; decrypt_key reads that salt back from the blob and reverses the steps.
 */
#include "identity/credential.hpp"

#include <string>

#include <argon2.h>

#include "crypto/aead.hpp"
#include "crypto/sodium.hpp"

namespace quorvale {
namespace {

// Nine bytes, so the salt meets libargon2's eight-byte minimum even when the username is empty.
constexpr std::string_view kSeedSaltPrefix = "quorvale:";

}  // namespace

Result<Key32> argon2id(std::string_view password, std::span<const uint8_t> salt) {
  Key32 key;
  // libargon2 wipes its own working memory (FLAG_clear_internal_memory).
  int rc = argon2_hash(kArgon2Passes, kArgon2MemoryKib, kArgon2Lanes, password.data(), password.size(), salt.data(),
                       salt.size(), key.data(), key.size(), nullptr, 0, Argon2_id, ARGON2_VERSION_13);
  if (rc != ARGON2_OK) return fail(argon2_error_message(rc));
  return key;
}

Result<Identity> derive_identity(std::string_view username, std::string_view password) {
  std::string salt(kSeedSaltPrefix);
  salt.append(username);
  auto seed = argon2id(password, {reinterpret_cast<const uint8_t*>(salt.data()), salt.size()});
  if (!seed) return fail("argon2 derive failed: " + seed.error().message);
  return Identity::from_secret_bytes(seed->bytes());
}

Result<std::vector<uint8_t>> encrypt_key(const Key32& seed, std::string_view password) {
  std::vector<uint8_t> blob(kKeyBlobBytes);
  // A view into the blob, as is the nonce below, so filling them writes the header in place.
  auto salt = std::span(blob).first<kKeyBlobSaltBytes>();
  random_bytes(salt);
  auto key = argon2id(password, salt);
  if (!key) return fail("argon2 key derive failed: " + key.error().message);
  auto nonce = std::span(blob).subspan<kKeyBlobSaltBytes, kAeadNonceBytes>();
  random_bytes(nonce);
  // Sealing starts at offset 16 + 12 = 28, and the 32-byte seed plus its tag fills the blob to
  // byte 76.
  if (!aead_seal(*key, nonce, seed.bytes(), blob.data() + kKeyBlobSaltBytes + kAeadNonceBytes)) {
    return fail("encrypt key failed: seal refused");
  }
  return blob;
}

Result<Key32> decrypt_key(std::span<const uint8_t> blob, std::string_view password) {
  constexpr size_t kHeaderBytes = kKeyBlobSaltBytes + kAeadNonceBytes;
  // The fixed-size views below are undefined on a shorter blob. 27 bytes stop here; 28 pass and
  // fail at the tag check.
  if (blob.size() < kHeaderBytes) return fail("encrypted key blob too short");
  auto key = argon2id(password, blob.first<kKeyBlobSaltBytes>());
  if (!key) return fail("argon2 key derive failed: " + key.error().message);
  auto sealed = blob.subspan(kHeaderBytes);
  // Without this check the subtraction below would wrap around to a huge size.
  if (sealed.size() < kAeadTagBytes) return fail("wrong password or corrupted key file");
  std::vector<uint8_t> plaintext(sealed.size() - kAeadTagBytes);
  WipeOnExit wipe_plaintext(plaintext);
  if (!aead_open(*key, blob.subspan<kKeyBlobSaltBytes, kAeadNonceBytes>(), sealed, plaintext.data())) {
    return fail("wrong password or corrupted key file");
  }
  if (plaintext.size() != Key32::size()) return fail("decrypted key has wrong length");
  return Key32(std::span<const uint8_t, 32>(plaintext.data(), 32));
}

}  // namespace quorvale
