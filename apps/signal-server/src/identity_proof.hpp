#pragma once

#include <string>
#include <string_view>

namespace quorvale::signal {

// Prefixed to the nonce's raw bytes in what a client signs to answer a
// challenge. A key exchange signs bare key bytes with the same identity key,
// so without it a server could pass off its own key as a nonce and collect a
// key exchange in the client's name.
inline constexpr std::string_view kChallengeContext = "quorvale-challenge-v1:";

// A fresh random challenge nonce as lowercase hex.
std::string make_nonce_hex();

// The bytes a client signs for this nonce: kChallengeContext, then the raw
// bytes of the nonce; empty when nonce_hex is not a nonce.
std::string challenge_signed_bytes(std::string_view nonce_hex);

// True when signature_hex is an Ed25519 signature by the key peer_id_hex over
// challenge_signed_bytes(nonce_hex), and over nothing else.
bool verify_challenge(std::string_view peer_id_hex, std::string_view nonce_hex, std::string_view signature_hex);

}  // namespace quorvale::signal
