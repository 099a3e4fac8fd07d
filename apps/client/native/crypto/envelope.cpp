/*
 * Seals byte buffers under a 32-byte key and opens them again, reporting failures as Result errors
 * and keeping nothing between calls. The text variants pass through the byte variants, and UTF-8
 * is checked only on opening, after authentication has succeeded. Invalid text can therefore be
 * sealed but not read back as text.
 */
#include "crypto/envelope.hpp"

#include <algorithm>

#include "core/utf8_check.hpp"
#include "crypto/aead.hpp"
#include "crypto/sodium.hpp"

namespace quorvale {

static_assert(kEnvelopeOverhead == kAeadNonceBytes + kAeadTagBytes);

Result<std::vector<uint8_t>> encrypt_with_key(const Key32& key, std::span<const uint8_t> plaintext) {
  // Sized once so the AEAD writes in place: 5 bytes of plaintext give 33, with the nonce at 0 to
  // 11 and the sealed part from 12.
  std::vector<uint8_t> envelope(plaintext.size() + kEnvelopeOverhead);
  auto nonce = std::span(envelope).first<kAeadNonceBytes>();
  random_bytes(nonce);
  if (!aead_seal(key, nonce, plaintext, envelope.data() + kAeadNonceBytes)) {
    return fail("encrypt failed: plaintext too long");
  }
  return envelope;
}

Result<std::vector<uint8_t>> decrypt_with_key(const Key32& key, std::span<const uint8_t> envelope) {
  if (envelope.size() < kAeadNonceBytes) return fail("ciphertext too short (missing nonce)");
  auto nonce = envelope.first<kAeadNonceBytes>();
  auto sealed = envelope.subspan(kAeadNonceBytes);
  // Keeps the subtraction below from wrapping: a 20-byte envelope leaves 8 sealed bytes, and 8 -
  // 16 in size_t would request a huge buffer.
  if (sealed.size() < kAeadTagBytes) return fail("decrypt failed: authentication failed");
  std::vector<uint8_t> plaintext(sealed.size() - kAeadTagBytes);
  if (!aead_open(key, nonce, sealed, plaintext.data())) return fail("decrypt failed: authentication failed");
  return plaintext;
}

Result<std::vector<uint8_t>> encrypt_text_with_key(const Key32& key, std::string_view plaintext) {
  return encrypt_with_key(key, {reinterpret_cast<const uint8_t*>(plaintext.data()), plaintext.size()});
}

Result<std::string> decrypt_text_with_key(const Key32& key, std::span<const uint8_t> envelope) {
  auto opened = decrypt_with_key(key, envelope);
  if (!opened) return opened.take_error();
  if (auto error = utf8_error(*opened)) return fail("decrypted data is not valid UTF-8: " + *error);
  return std::string(opened->begin(), opened->end());
}

}  // namespace quorvale
