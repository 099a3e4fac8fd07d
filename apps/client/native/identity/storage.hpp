#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "common/result.hpp"
#include "identity/identity.hpp"

namespace quorvale {

// The identity files in the data directory. Errors from the file system are
// its own text; nothing secret is ever part of an error.

inline constexpr const char* kUsernameFile = "username.txt";
inline constexpr const char* kVerifierFile = "identity.verifier";
inline constexpr const char* kDisplayNameFile = "display_name.txt";
inline constexpr const char* kEncryptedKeyFile = "identity.key.enc";
inline constexpr const char* kPlaintextKeyFile = "identity.key";

// The stored username, trimmed; none when missing, unreadable or blank.
std::optional<std::string> load_username(const std::filesystem::path& dir);

// Writes "username.txt" and "identity.verifier" as one change: a crash
// leaves either the old pair or the new one, never one of each.
Status save_credentials(const std::filesystem::path& dir, std::string_view username, const Identity& identity);

// Whether SHA-256 of the public key matches the stored verifier. Error: the
// system's text when the verifier cannot be read.
Result<bool> verify_identity(const std::filesystem::path& dir, const PublicKey& public_key);

// The display name exactly as stored; none when missing or not UTF-8.
std::optional<std::string> load_display_name(const std::filesystem::path& dir);
Status save_display_name(const std::filesystem::path& dir, std::string_view name);

// Errors: "failed to read key file: {error}" and those of decrypt_key.
Result<Identity> load_identity_encrypted(const std::filesystem::path& dir, std::string_view password);
Status save_identity_encrypted(const std::filesystem::path& dir, const Identity& identity, std::string_view password);

bool encrypted_identity_exists(const std::filesystem::path& dir);
bool plaintext_identity_exists(const std::filesystem::path& dir);
void remove_encrypted_identity(const std::filesystem::path& dir);

// Deletes every identity file; failures (missing files included) are ignored.
void clear_all_identity_files(const std::filesystem::path& dir);

// Turns the plaintext "identity.key" into "identity.key.enc" under the
// password and deletes it. Errors: "failed to read old key: {error}",
// "old key file has invalid length", those of save_identity_encrypted,
// "failed to remove old key file: {error}".
Result<Identity> migrate_plaintext_identity(const std::filesystem::path& dir, std::string_view password);

}  // namespace quorvale
