#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.hpp"
#include "identity/identity.hpp"

namespace quorvale {

// Contact details are sealed under a key derived from the identity's seed,
// so the database file alone does not reveal who the contacts are. The
// result is the raw envelope (nonce, ciphertext, tag) kept in the row.
// Error: "encrypt failed: {error}".
Result<std::vector<uint8_t>> encrypt_contact_data(const Identity& identity, std::string_view plaintext);

// Errors: "ciphertext too short (missing nonce)", "decrypt failed: {error}"
// (another identity's row, or altered bytes), and
// "invalid UTF-8 in decrypted contact data: {error}".
Result<std::string> decrypt_contact_data(const Identity& identity, const std::vector<uint8_t>& sealed);

}  // namespace quorvale
