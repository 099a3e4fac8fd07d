/*
 * Exposes signature checking and group encryption as commands that take and return hex text. The
 * group handlers parse the key through group_key, so both give the same key errors, and they hand
 * the cipher work to the envelope functions. register_crypto_commands binds the handlers to their
 * command names.
 */
#include "crypto/commands.hpp"

#include "bridge/command_table.hpp"
#include "core/hex.hpp"
#include "crypto/envelope.hpp"
#include "crypto/signature_check.hpp"
#include "crypto/sodium.hpp"

namespace quorvale {
namespace {

Result<Key32> group_key(std::string_view key_hex) {
  auto key = from_hex(key_hex);
  if (!key) return fail("invalid key hex: " + key.error().message);
  // Placed before the length check, so a key of the wrong size is wiped on the early return too.
  WipeOnExit wipe_key(*key);
  if (key->size() != Key32::size()) return fail("key must be 32 bytes");
  return Key32(std::span<const uint8_t, 32>(key->data(), 32));
}

// A signature that does not match is a normal answer of false; an error means the input could not
// be checked.
Result<Json> verify_key_exchange(std::string signer_public_hex, std::string value_hex, std::string signature_hex) {
  auto valid = verify_signature_hex(signer_public_hex, value_hex, signature_hex);
  if (!valid) return valid.take_error();
  return Json(*valid);
}

Result<Json> generate_group_key() {
  Key32 key;
  random_bytes(std::span(key.data(), key.size()));
  return Json(to_hex(key.bytes()));
}

Result<Json> encrypt_group_message(std::string key_hex, std::string plaintext) {
  auto key = group_key(key_hex);
  if (!key) return key.take_error();
  auto envelope = encrypt_text_with_key(*key, plaintext);
  if (!envelope) return envelope.take_error();
  return Json(to_hex(*envelope));
}

Result<Json> decrypt_group_message(std::string key_hex, std::string ciphertext_hex) {
  auto key = group_key(key_hex);
  if (!key) return key.take_error();
  auto envelope = from_hex(ciphertext_hex);
  if (!envelope) return fail("invalid ciphertext hex: " + envelope.error().message);
  auto text = decrypt_text_with_key(*key, *envelope);
  if (!text) return text.take_error();
  return Json(std::move(*text));
}

}  // namespace

// The argument names stand in the same order as the handler's parameters, so changing one list
// means changing the other.
void register_crypto_commands(CommandTable& table) {
  table.add("verify_key_exchange", {"senderEd25519PubHex", "x25519PublicHex", "signatureHex"}, &verify_key_exchange);
  table.add("generate_group_key", {}, &generate_group_key);
  table.add("encrypt_group_message", {"keyHex", "plaintext"}, &encrypt_group_message);
  table.add("decrypt_group_message", {"keyHex", "ciphertextHex"}, &decrypt_group_message);
}

}  // namespace quorvale
