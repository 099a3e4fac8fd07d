#include "crypto/x25519.hpp"

#include <sodium.h>

#include "crypto/sodium.hpp"

namespace quorvale {

std::optional<Key32> x25519_shared(const Key32& secret, std::span<const uint8_t, 32> remote_public) {
  ensure_sodium();
  Key32 shared;
  // libsodium refuses (and zeroes) an all-zero result.
  if (crypto_scalarmult_curve25519(shared.data(), secret.data(), remote_public.data()) != 0) return std::nullopt;
  return shared;
}

}  // namespace quorvale
