#pragma once

#include <string>
#include <string_view>

namespace quorvale::signal {

// A fresh random challenge nonce as lowercase hex.
std::string make_nonce_hex();

// True when signature_hex is an Ed25519 signature by the key peer_id_hex over
// the raw bytes the nonce's hex text encodes (no prefix or context).
bool verify_challenge(std::string_view peer_id_hex, std::string_view nonce_hex, std::string_view signature_hex);

}  // namespace quorvale::signal
