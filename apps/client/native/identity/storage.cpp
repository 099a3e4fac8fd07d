/*
 * Keeps the identity files of one data directory: the username and verifier pair, the display
 * name, and the encrypted or plaintext key. Both readers of the pair settle it first, so a write
 * that was cut short is finished or dropped before either file is looked at. Replacing a key
 * always writes the new form before deleting the old one.
 */
#include "identity/storage.hpp"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <sodium.h>

#include "core/hex.hpp"
#include "core/text.hpp"
#include "core/utf8_check.hpp"
#include "crypto/sodium.hpp"
#include "identity/credential.hpp"
#include "identity/credential_pair.hpp"
#include "identity/file_io.hpp"

namespace quorvale {
namespace {

namespace fs = std::filesystem;

// A text file's content, or none when it is unreadable or not UTF-8.
std::optional<std::string> read_text(const fs::path& file) {
  auto bytes = read_file(file);
  if (!bytes || utf8_error(*bytes)) return std::nullopt;
  return std::string(bytes->begin(), bytes->end());
}

// Saving and checking both use this one function, so the stored text and the expected text have
// the same form: 32 digest bytes become 64 hex digits.
std::string verifier_of(const PublicKey& public_key) {
  ensure_sodium();
  std::array<uint8_t, crypto_hash_sha256_BYTES> digest;
  crypto_hash_sha256(digest.data(), public_key.data(), public_key.size());
  return to_hex(digest);
}

}  // namespace

std::optional<std::string> load_username(const fs::path& dir) {
  // Has to precede the read: a half-finished pair could otherwise give a username and a verifier
  // from two different writes.
  settle_credential_pair(dir);
  auto text = read_text(dir / kUsernameFile);
  if (!text) return std::nullopt;
  // The view points into text, hence the copy on return. "  alice \n" gives "alice", while "   "
  // trims to nothing and counts as no username.
  std::string_view name = trim(*text);
  if (name.empty()) return std::nullopt;
  return std::string(name);
}

Status save_credentials(const fs::path& dir, std::string_view username, const Identity& identity) {
  return write_credential_pair(dir, username, verifier_of(identity.ed25519_public()));
}

Result<bool> verify_identity(const fs::path& dir, const PublicKey& public_key) {
  // Settled here as well, since a caller may check a key without loading the username first.
  settle_credential_pair(dir);
  auto stored = read_file(dir / kVerifierFile);
  // A verifier that can't be read is an error, not false, so callers can tell it from a key that
  // doesn't match.
  if (!stored) return stored.take_error();
  std::string_view text(reinterpret_cast<const char*>(stored->data()), stored->size());
  // Byte-for-byte: upper-case digits never match.
  return trim(text) == verifier_of(public_key);
}

std::optional<std::string> load_display_name(const fs::path& dir) { return read_text(dir / kDisplayNameFile); }

Status save_display_name(const fs::path& dir, std::string_view name) {
  if (Status created = create_data_dir(dir); !created) return created;
  return write_atomically(dir / kDisplayNameFile, name, kIdentityFileWrite);
}

Result<Identity> load_identity_encrypted(const fs::path& dir, std::string_view password) {
  auto blob = read_file(dir / kEncryptedKeyFile);
  if (!blob) return fail("failed to read key file: " + blob.error().message);
  auto seed = decrypt_key(*blob, password);
  if (!seed) return seed.take_error();
  return Identity::from_secret_bytes(seed->bytes());
}

Status save_identity_encrypted(const fs::path& dir, const Identity& identity, std::string_view password) {
  if (Status created = create_data_dir(dir); !created) return created;
  // Encryption finishes before the file is touched, so a failure here leaves an existing key file
  // as it was.
  auto blob = encrypt_key(identity.seed(), password);
  if (!blob) return blob.take_error();
  return write_atomically(dir / kEncryptedKeyFile, *blob, kIdentityFileWrite);
}

bool encrypted_identity_exists(const fs::path& dir) { return file_exists(dir / kEncryptedKeyFile); }

bool plaintext_identity_exists(const fs::path& dir) { return file_exists(dir / kPlaintextKeyFile); }

void remove_encrypted_identity(const fs::path& dir) {
  remove_file(dir / kEncryptedKeyFile);
  sync_directory(dir);
}

void clear_all_identity_files(const fs::path& dir) {
  // Staging first, so an interrupted reset never brings a pair back.
  discard_credential_pair_staging(dir);
  // A new identity file has to be added to this list too, or a reset would leave it behind.
  for (const char* name : {kUsernameFile, kVerifierFile, kEncryptedKeyFile, kPlaintextKeyFile, kDisplayNameFile}) {
    remove_file(dir / name);
  }
  sync_directory(dir);
}

Result<Identity> migrate_plaintext_identity(const fs::path& dir, std::string_view password) {
  auto old_key = read_file(dir / kPlaintextKeyFile);
  if (!old_key) return fail("failed to read old key: " + old_key.error().message);
  // Placed before the length check so that the early return for a bad length is covered too.
  WipeOnExit wipe_old_key(*old_key);
  // The fixed-size span below doesn't check its source: with a 31-byte file it would read one byte
  // past the end.
  if (old_key->size() != 32) return fail("old key file has invalid length");
  Identity identity = Identity::from_secret_bytes(std::span<const uint8_t, 32>(old_key->data(), 32));
  // The plaintext key is deleted only after this succeeds, so a failed save still leaves one
  // usable copy of the key.
  if (Status saved = save_identity_encrypted(dir, identity, password); !saved) return saved.take_error();
  // Unlike the other removals this one reports failure, because the key would still lie in the
  // clear. The encrypted file already exists by then.
  if (std::remove((dir / kPlaintextKeyFile).c_str()) != 0) {
    return fail(std::string("failed to remove old key file: ") + std::strerror(errno));
  }
  sync_directory(dir);
  return identity;
}

}  // namespace quorvale
