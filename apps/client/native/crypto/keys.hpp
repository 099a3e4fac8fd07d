#pragma once

#include <optional>
#include <span>
#include <string_view>

#include "core/result.hpp"
#include "crypto/secret.hpp"
#include "identity/identity.hpp"

namespace quorvale {

// Keys derived from the unlocked identity. They are recomputed for every use
// and never stored.

// SHA-256 of the X25519 secret.
Key32 at_rest_key(const Identity& identity);

// HKDF-SHA256 over the Ed25519 seed, info "quorvale-contact-encryption-v1".
Key32 contact_key(const Identity& identity);

// X25519 (RFC 7748). None when the result is all zeros: the remote key is a
// low-order point and the "shared" secret would be known to everyone.
std::optional<Key32> x25519_shared(const Key32& secret, std::span<const uint8_t, 32> remote_public);

// HKDF-SHA256 over the shared secret with info
// "quorvale-e2e:{smaller id}:{larger id}", the same key in both directions.
// Error: "invalid remote public key: low-order point".
Result<Key32> peer_key(const Identity& identity, std::span<const uint8_t, 32> remote_public,
                       std::string_view remote_peer_id);

}  // namespace quorvale
