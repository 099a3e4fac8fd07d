#pragma once

#include <string_view>

#include "common/result.hpp"

namespace quorvale {

// Whether `signature_hex` is a valid Ed25519 signature by
// `signer_public_hex` over the bytes `message_hex` encodes. Malformed input
// is an error; a signature that does not verify is `false`.
Result<bool> verify_signature_hex(std::string_view signer_public_hex, std::string_view message_hex,
                                  std::string_view signature_hex);

}  // namespace quorvale
