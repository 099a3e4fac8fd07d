/*
 * Seals and opens messages with libsodium's ChaCha20-Poly1305, turning its return codes into true
 * or false. Both functions call ensure_sodium before any cipher work and pass no associated data,
 * so what one seals the other can open under the same key and nonce.
 */
#include "crypto/aead.hpp"

#include <sodium.h>

#include "crypto/sodium.hpp"

namespace quorvale {

static_assert(crypto_aead_chacha20poly1305_ietf_NPUBBYTES == kAeadNonceBytes);
static_assert(crypto_aead_chacha20poly1305_ietf_ABYTES == kAeadTagBytes);
static_assert(crypto_aead_chacha20poly1305_ietf_KEYBYTES == Key32::size());

bool aead_seal(const Key32& key, std::span<const uint8_t, kAeadNonceBytes> nonce, std::span<const uint8_t> plaintext,
               uint8_t* out) {
  ensure_sodium();
  if (plaintext.size() > crypto_aead_chacha20poly1305_ietf_MESSAGEBYTES_MAX) return false;
  return crypto_aead_chacha20poly1305_ietf_encrypt(out, nullptr, plaintext.data(), plaintext.size(), nullptr, 0,
                                                   nullptr, nonce.data(), key.data()) == 0;
}

bool aead_open(const Key32& key, std::span<const uint8_t, kAeadNonceBytes> nonce, std::span<const uint8_t> sealed,
               uint8_t* out) {
  ensure_sodium();
  // Input shorter than a tag cannot be authentic, and its plaintext length, size minus 16, would
  // wrap around.
  if (sealed.size() < kAeadTagBytes) return false;
  return crypto_aead_chacha20poly1305_ietf_decrypt(out, nullptr, nullptr, sealed.data(), sealed.size(), nullptr, 0,
                                                   nonce.data(), key.data()) == 0;
}

}  // namespace quorvale
