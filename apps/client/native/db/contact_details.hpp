#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "common/result.hpp"
#include "identity/identity.hpp"

namespace quorvale {

// What a contact row keeps sealed: who the contact is called and how the
// contact was made. Only the peer id and the time added stay in the clear.
struct ContactDetails {
  std::string display_name;
  std::string status;
  std::string direction;
};

// The sealed text: compact JSON with exactly the members "direction",
// "display_name", "peer_id" and "status", in that order.
std::string contact_plaintext(const std::string& peer_id, const ContactDetails& details);

// Error: "encrypt failed: {error}".
Result<std::vector<std::uint8_t>> seal_contact(const Identity& identity, const std::string& peer_id,
                                               const ContactDetails& details);

// Opens a sealed row. A member that is missing or not a string reads as ''.
// Errors: "Failed to decrypt contact: {error}", "Invalid contact JSON: {error}".
Result<ContactDetails> open_contact(const Identity& identity, const std::vector<std::uint8_t>& sealed);

}  // namespace quorvale
