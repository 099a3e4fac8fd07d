#include "identity/identity.hpp"

#include <sodium.h>

#include "core/hex.hpp"
#include "crypto/sodium.hpp"

namespace quorvale {

Identity Identity::from_secret_bytes(std::span<const uint8_t, 32> seed) {
  ensure_sodium();
  Identity identity;
  identity.seed_ = Key32(seed);

  static_assert(crypto_sign_SECRETKEYBYTES == 64);
  crypto_sign_seed_keypair(identity.ed25519_public_.data(), identity.signing_key_.data(), seed.data());

  // The first half of SHA-512(seed) is what Ed25519 clamps into its scalar,
  // so the X25519 public key is the Montgomery form of the Ed25519 one.
  Secret<crypto_hash_sha512_BYTES> expanded;
  crypto_hash_sha512(expanded.data(), seed.data(), seed.size());
  identity.x25519_secret_ = Key32(expanded.bytes().first<32>());
  crypto_scalarmult_curve25519_base(identity.x25519_public_.data(), identity.x25519_secret_.data());
  return identity;
}

std::string Identity::peer_id() const { return to_hex(ed25519_public_); }

Signature Identity::sign(std::span<const uint8_t> message) const {
  Signature signature;
  crypto_sign_detached(signature.data(), nullptr, message.data(), message.size(), signing_key_.data());
  return signature;
}

}  // namespace quorvale
