#include "crypto/signature_check.hpp"

#include <array>

#include <sodium.h>

#include "core/hex.hpp"
#include "crypto/sodium.hpp"

namespace quorvale {
namespace {

// Adding the neutral element decodes the point and nothing else, unlike
// crypto_core_ed25519_is_valid_point, which also refuses small-order and
// mixed-order points that still decompress.
bool decompresses(const std::vector<uint8_t>& point) {
  std::array<uint8_t, crypto_core_ed25519_BYTES> neutral{1};
  std::array<uint8_t, crypto_core_ed25519_BYTES> sum;
  return crypto_core_ed25519_add(sum.data(), point.data(), neutral.data()) == 0;
}

}  // namespace

Result<bool> verify_signature_hex(std::string_view signer_public_hex, std::string_view message_hex,
                                  std::string_view signature_hex) {
  ensure_sodium();
  auto signer = from_hex(signer_public_hex);
  if (!signer) return fail("invalid ed25519 public key hex: " + signer.error().message);
  if (signer->size() != crypto_sign_PUBLICKEYBYTES) return fail("ed25519 public key must be 32 bytes");
  if (!decompresses(*signer)) return fail("invalid ed25519 public key: Cannot decompress Edwards point");
  auto message = from_hex(message_hex);
  if (!message) return fail("invalid x25519 public key hex: " + message.error().message);
  auto signature = from_hex(signature_hex);
  if (!signature) return fail("invalid signature hex: " + signature.error().message);
  if (signature->size() != crypto_sign_BYTES) return fail("signature must be 64 bytes");
  // libsodium also refuses small-order keys and R points, which no honest
  // signer produces.
  return crypto_sign_verify_detached(signature->data(), message->data(), message->size(), signer->data()) == 0;
}

}  // namespace quorvale
