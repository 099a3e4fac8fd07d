#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.hpp"
#include "crypto/secret.hpp"

namespace quorvale {

// The one sealed format: a fresh 12-byte nonce, then the ChaCha20-Poly1305
// ciphertext and its 16-byte tag, no associated data. Always 28 bytes longer
// than the plaintext.
inline constexpr size_t kEnvelopeOverhead = 28;

// Error: "encrypt failed: {error}".
Result<std::vector<uint8_t>> encrypt_with_key(const Key32& key, std::span<const uint8_t> plaintext);

// Errors: "ciphertext too short (missing nonce)", "decrypt failed: {error}".
Result<std::vector<uint8_t>> decrypt_with_key(const Key32& key, std::span<const uint8_t> envelope);

// The same for text, sealed as its bytes. Opening also fails with
// "decrypted data is not valid UTF-8: {error}".
Result<std::vector<uint8_t>> encrypt_text_with_key(const Key32& key, std::string_view plaintext);
Result<std::string> decrypt_text_with_key(const Key32& key, std::span<const uint8_t> envelope);

}  // namespace quorvale
