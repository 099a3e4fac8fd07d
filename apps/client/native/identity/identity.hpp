#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>

#include "crypto/secret.hpp"

namespace quorvale {

using PublicKey = std::array<uint8_t, 32>;
using Signature = std::array<uint8_t, 64>;

// The unlocked key material: an Ed25519 signing key and the X25519 key pair
// that follows from its seed. Secret parts are wiped whenever a value (or a
// copy of it) goes away.
class Identity {
 public:
  // Builds the identity from a 32-byte Ed25519 seed; cannot fail.
  static Identity from_secret_bytes(std::span<const uint8_t, 32> seed);

  const Key32& seed() const { return seed_; }
  const Key32& x25519_secret() const { return x25519_secret_; }
  const PublicKey& ed25519_public() const { return ed25519_public_; }
  const PublicKey& x25519_public() const { return x25519_public_; }
  // Lowercase hex of the Ed25519 public key: the user's name everywhere.
  std::string peer_id() const;

  // Pure, deterministic Ed25519 over exactly these bytes.
  Signature sign(std::span<const uint8_t> message) const;

 private:
  Identity() = default;

  Key32 seed_;
  Secret<64> signing_key_;  // seed followed by the public key, as libsodium signs
  Key32 x25519_secret_;
  PublicKey ed25519_public_{};
  PublicKey x25519_public_{};
};

}  // namespace quorvale
