#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "crypto/secret.hpp"

namespace quorvale {

// ChaCha20-Poly1305 (IETF, 12-byte nonce) without associated data.
inline constexpr size_t kAeadNonceBytes = 12;
inline constexpr size_t kAeadTagBytes = 16;

// Writes plaintext.size() + kAeadTagBytes bytes to `out`; false only for a
// plaintext beyond the cipher's limit.
bool aead_seal(const Key32& key, std::span<const uint8_t, kAeadNonceBytes> nonce, std::span<const uint8_t> plaintext,
               uint8_t* out);

// Writes sealed.size() - kAeadTagBytes bytes to `out`; false when the tag
// does not authenticate (wrong key, altered bytes, too short).
bool aead_open(const Key32& key, std::span<const uint8_t, kAeadNonceBytes> nonce, std::span<const uint8_t> sealed,
               uint8_t* out);

}  // namespace quorvale
