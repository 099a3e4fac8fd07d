/*
 * Derives separate symmetric keys from an identity. The at-rest key hashes the X25519 secret, the
 * contact key expands the signing seed, and the peer key expands a Diffie-Hellman result with both
 * peer ids mixed in.
 */
#include "identity/keys.hpp"

#include <string>

#include <sodium.h>

#include "crypto/hkdf.hpp"
#include "crypto/sodium.hpp"
#include "crypto/x25519.hpp"

namespace quorvale {
namespace {

std::span<const uint8_t> ascii(std::string_view text) {
  return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

}  // namespace

Key32 at_rest_key(const Identity& identity) {
  ensure_sodium();
  Key32 key;
  crypto_hash_sha256(key.data(), identity.x25519_secret().data(), Key32::size());
  return key;
}

Key32 contact_key(const Identity& identity) {
  Key32 key;
  hkdf_sha256({}, identity.seed().bytes(), ascii("quorvale-contact-encryption-v1"), std::span(key.data(), key.size()));
  return key;
}

Result<Key32> peer_key(const Identity& identity, std::span<const uint8_t, 32> remote_public,
                       std::string_view remote_peer_id) {
  auto shared = x25519_shared(identity.x25519_secret(), remote_public);
  if (!shared) return fail("invalid remote public key: low-order point");
  // std::string compares as unsigned bytes, so both sides order the ids alike.
  std::string local_peer_id = identity.peer_id();
  std::string_view smaller = local_peer_id, larger = remote_peer_id;
  // With ids "bb" here and "aa" there, both sides build "quorvale-e2e:aa:bb". Without the swap the
  // two would derive different keys and could not read each other.
  if (larger < smaller) std::swap(smaller, larger);
  std::string info = "quorvale-e2e:";
  info.append(smaller).append(":").append(larger);
  Key32 key;
  hkdf_sha256({}, shared->bytes(), ascii(info), std::span(key.data(), key.size()));
  return key;
}

}  // namespace quorvale
