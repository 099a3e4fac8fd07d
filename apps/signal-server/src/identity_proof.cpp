/*
 * Issues random challenge nonces and checks the Ed25519 signatures that answer them.
 * verify_challenge() rebuilds the signed bytes through challenge_signed_bytes() and tests the
 * signature with the peer id, which is itself the public key in hex.
 */
#include "identity_proof.hpp"

#include <sodium.h>

#include <array>
#include <stdexcept>

namespace quorvale::signal {
namespace {

constexpr std::size_t kNonceBytes = 32;

void require_sodium() {
  // sodium_init() returns 1 when the library was already set up, so only a negative result is a
  // failure.
  static const bool ready = sodium_init() >= 0;
  if (!ready) throw std::runtime_error("libsodium failed to initialise");
}

// Decodes hex of exactly out.size() bytes; false on anything else.
bool decode_hex(std::string_view hex, unsigned char* out, std::size_t size) {
  std::size_t written = 0;
  const char* end = nullptr;
  // Given an end pointer, sodium_hex2bin stops at the first non-hex character without an error;
  // the written and end checks catch that.
  return hex.size() == size * 2 && sodium_hex2bin(out, size, hex.data(), hex.size(), nullptr, &written, &end) == 0 &&
         written == size && end == hex.data() + hex.size();
}

}  // namespace

std::string make_nonce_hex() {
  require_sodium();
  std::array<unsigned char, kNonceBytes> nonce{};
  randombytes_buf(nonce.data(), nonce.size());
  // sodium_bin2hex adds a terminating zero, so 32 bytes need 65 characters; pop_back() drops it.
  std::string hex(nonce.size() * 2 + 1, '\0');
  sodium_bin2hex(hex.data(), hex.size(), nonce.data(), nonce.size());
  hex.pop_back();
  return hex;
}

std::string challenge_signed_bytes(std::string_view nonce_hex) {
  std::string message(kChallengeContext);
  message.resize(kChallengeContext.size() + kNonceBytes);
  auto* nonce = reinterpret_cast<unsigned char*>(message.data() + kChallengeContext.size());
  if (!decode_hex(nonce_hex, nonce, kNonceBytes)) return {};
  return message;
}

bool verify_challenge(std::string_view peer_id_hex, std::string_view nonce_hex, std::string_view signature_hex) {
  require_sodium();
  std::array<unsigned char, crypto_sign_PUBLICKEYBYTES> public_key{};
  std::array<unsigned char, crypto_sign_BYTES> signature{};
  auto message = challenge_signed_bytes(nonce_hex);
  // An empty message means a bad nonce, since a good one carries at least the prefix.
  if (message.empty() || !decode_hex(peer_id_hex, public_key.data(), public_key.size()) ||
      !decode_hex(signature_hex, signature.data(), signature.size())) {
    return false;
  }
  return crypto_sign_verify_detached(signature.data(), reinterpret_cast<const unsigned char*>(message.data()),
                                     message.size(), public_key.data()) == 0;
}

}  // namespace quorvale::signal
