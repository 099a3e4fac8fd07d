#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "common/result.hpp"
#include "crypto/secret.hpp"
#include "identity/identity.hpp"

namespace quorvale {

// Argon2id v0x13, 19456 KiB, 2 passes, 1 lane, 32 bytes. These numbers are
// part of every stored identity: changing one makes all of them unreadable.
inline constexpr uint32_t kArgon2MemoryKib = 19456;
inline constexpr uint32_t kArgon2Passes = 2;
inline constexpr uint32_t kArgon2Lanes = 1;

// Key blob: 16-byte salt, 12-byte nonce, sealed 32-byte seed (48 bytes).
inline constexpr size_t kKeyBlobSaltBytes = 16;
inline constexpr size_t kKeyBlobBytes = 76;

// Argon2id of the password's bytes under `salt`. Error: libargon2's text.
Result<Key32> argon2id(std::string_view password, std::span<const uint8_t> salt);

// seed = Argon2id(password, "quorvale:" + username): the same credentials
// give the same identity on any machine. Error: "argon2 derive failed: {error}".
Result<Identity> derive_identity(std::string_view username, std::string_view password);

// Errors: "argon2 key derive failed: {error}", "encrypt key failed: {error}".
Result<std::vector<uint8_t>> encrypt_key(const Key32& seed, std::string_view password);

// Errors: "encrypted key blob too short", "argon2 key derive failed: {error}",
// "wrong password or corrupted key file", "decrypted key has wrong length".
Result<Key32> decrypt_key(std::span<const uint8_t> blob, std::string_view password);

}  // namespace quorvale
