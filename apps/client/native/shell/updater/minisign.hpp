#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <string_view>

#include "common/result.hpp"

namespace quorvale::updater {

// A minisign public key: the key id and the Ed25519 key it names.
struct MinisignPublicKey {
  std::array<std::uint8_t, 8> key_id{};
  std::array<std::uint8_t, 32> key{};
};

// The text of a minisign public-key file (an untrusted comment line, then
// the key line), or the standard Base64 of that whole text, as release
// settings carry it. Error: "The update public key is not a valid minisign
// public key".
Result<MinisignPublicKey> parse_minisign_public_key(std::string_view text);

// Checks `file` against the text of a minisign signature file (or the Base64
// of that text): the signature over the file, either over its BLAKE2b-512
// hash ("ED") or over the bytes themselves ("Ed", the legacy form), then the
// global signature over the signature and the trusted comment. Errors:
// "The update signature is not a valid minisign signature",
// "The signature was created with a different key than the one provided",
// "The signature verification failed", and "The update package could not be
// read" when the file cannot be.
Status verify_minisign(const MinisignPublicKey& key, std::string_view signature_text,
                       const std::filesystem::path& file);

}  // namespace quorvale::updater
