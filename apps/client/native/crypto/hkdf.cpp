/*
 * Derives output bytes from input key material with libsodium's HMAC-SHA256. The extract step
 * condenses salt and input into one 32-byte key, and the expand step chains HMAC blocks under that
 * key until the output is full. Each intermediate secret sits in a holder that wipes itself when
 * its scope ends.
 */
#include "crypto/hkdf.hpp"

#include <algorithm>
#include <array>

#include <sodium.h>

#include "core/panic.hpp"
#include "crypto/secret.hpp"
#include "crypto/sodium.hpp"

namespace quorvale {
namespace {

constexpr size_t kHashBytes = crypto_auth_hmacsha256_BYTES;

// Wipes the HMAC state (it holds the padded key) when the scope ends.
struct HmacState {
  crypto_auth_hmacsha256_state state;
  ~HmacState() { wipe_memory(&state, sizeof state); }
};

}  // namespace

void hkdf_sha256(std::span<const uint8_t> salt, std::span<const uint8_t> ikm, std::span<const uint8_t> info,
                 std::span<uint8_t> out) {
  ensure_sodium();
  // The block counter is one byte, so 255 blocks, or 8160 bytes, is the most it can number without
  // repeating.
  if (out.size() > 255 * kHashBytes) panic("hkdf output too long");
  const std::array<uint8_t, kHashBytes> zero_salt{};
  if (salt.empty()) salt = zero_salt;

  Secret<kHashBytes> prk;
  {
    HmacState extract;
    crypto_auth_hmacsha256_init(&extract.state, salt.data(), salt.size());
    crypto_auth_hmacsha256_update(&extract.state, ikm.data(), ikm.size());
    crypto_auth_hmacsha256_final(&extract.state, prk.data());
  }

  Secret<kHashBytes> block;
  size_t written = 0;
  for (uint8_t counter = 1; written < out.size(); ++counter) {
    HmacState expand;
    crypto_auth_hmacsha256_init(&expand.state, prk.data(), prk.size());
    // Each block feeds the next, but the first has no predecessor, so its input starts with info.
    if (counter > 1) crypto_auth_hmacsha256_update(&expand.state, block.data(), block.size());
    crypto_auth_hmacsha256_update(&expand.state, info.data(), info.size());
    crypto_auth_hmacsha256_update(&expand.state, &counter, 1);
    crypto_auth_hmacsha256_final(&expand.state, block.data());
    // The last block may be cut short: 40 bytes of output take 32 from the first block and 8 from
    // the second.
    size_t take = std::min(kHashBytes, out.size() - written);
    std::copy_n(block.data(), take, out.data() + written);
    written += take;
  }
}

}  // namespace quorvale
