/*
 * Encrypts and decrypts contact text with a key derived from the identity on each call, so both
 * directions must use the same derivation.
 */
#include "identity/contact_cipher.hpp"

#include "core/utf8_check.hpp"
#include "crypto/envelope.hpp"
#include "identity/keys.hpp"

namespace quorvale {

Result<std::vector<uint8_t>> encrypt_contact_data(const Identity& identity, std::string_view plaintext) {
  return encrypt_text_with_key(contact_key(identity), plaintext);
}

Result<std::string> decrypt_contact_data(const Identity& identity, const std::vector<uint8_t>& sealed) {
  auto opened = decrypt_with_key(contact_key(identity), sealed);
  if (!opened) return opened.take_error();
  // Checked before the string is built, so callers get an error instead of malformed text.
  if (auto error = utf8_error(*opened)) return fail("invalid UTF-8 in decrypted contact data: " + *error);
  return std::string(opened->begin(), opened->end());
}

}  // namespace quorvale
