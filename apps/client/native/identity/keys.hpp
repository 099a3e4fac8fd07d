#pragma once

#include <span>
#include <string_view>

#include "common/result.hpp"
#include "crypto/secret.hpp"
#include "identity/identity.hpp"

namespace quorvale {

// Keys derived from the unlocked identity. They are recomputed for every use
// and never stored.

// SHA-256 of the X25519 secret.
Key32 at_rest_key(const Identity& identity);

// HKDF-SHA256 over the Ed25519 seed, info "quorvale-contact-encryption-v1".
Key32 contact_key(const Identity& identity);

// HKDF-SHA256 over the shared secret with info
// "quorvale-e2e:{smaller id}:{larger id}", the same key in both directions.
// Error: "invalid remote public key: low-order point".
Result<Key32> peer_key(const Identity& identity, std::span<const uint8_t, 32> remote_public,
                       std::string_view remote_peer_id);

}  // namespace quorvale
