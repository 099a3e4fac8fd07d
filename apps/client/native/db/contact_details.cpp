/*
 * Turns contact details into sealed bytes and back. Sealing writes the details and the peer id as
 * JSON and encrypts that text with the identity; opening decrypts, parses and picks the three
 * details out again. The peer id in the text is not compared or returned on opening, so the row's
 * own column remains the source for it.
 */
#include "db/contact_details.hpp"

#include <nlohmann/json.hpp>

#include "identity/contact_cipher.hpp"

namespace quorvale {
namespace {

using Json = nlohmann::json;

std::string string_member(const Json& object, const char* key) {
  auto it = object.find(key);
  return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

Result<ContactDetails> parse_contact_plaintext(const std::string& text) {
  // With exceptions off, bad input yields a discarded value, which becomes an ordinary error
  // result.
  Json object = Json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (object.is_discarded()) return fail("Invalid contact JSON: not valid JSON");
  // Without this check an array would pass as a contact with three empty details, since
  // string_member finds nothing in it.
  if (!object.is_object()) return fail("Invalid contact JSON: expected an object");
  return ContactDetails{string_member(object, "display_name"), string_member(object, "status"),
                        string_member(object, "direction")};
}

}  // namespace

std::string contact_plaintext(const std::string& peer_id, const ContactDetails& details) {
  // nlohmann::json keeps object keys sorted, which is exactly the member order.
  Json object = {{"direction", details.direction},
                 {"display_name", details.display_name},
                 {"peer_id", peer_id},
                 {"status", details.status}};
  // Texts from old rows may hold invalid UTF-8; replace rather than throw.
  return object.dump(-1, ' ', false, Json::error_handler_t::replace);
}

Result<std::vector<std::uint8_t>> seal_contact(const Identity& identity, const std::string& peer_id,
                                               const ContactDetails& details) {
  return encrypt_contact_data(identity, contact_plaintext(peer_id, details));
}

Result<ContactDetails> open_contact(const Identity& identity, const std::vector<std::uint8_t>& sealed) {
  auto text = decrypt_contact_data(identity, sealed);
  if (!text) return fail("Failed to decrypt contact: " + text.error().message);
  return parse_contact_plaintext(*text);
}

}  // namespace quorvale
