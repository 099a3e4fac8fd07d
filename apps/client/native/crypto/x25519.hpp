#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "crypto/secret.hpp"

namespace quorvale {

// X25519 (RFC 7748). None when the result is all zeros: the remote key is a
// low-order point and the "shared" secret would be known to everyone.
std::optional<Key32> x25519_shared(const Key32& secret, std::span<const uint8_t, 32> remote_public);

}  // namespace quorvale
