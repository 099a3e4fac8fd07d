/*
 * Turns a password and what is on disk into the identity held in the shared state. A stored
 * username selects the derived form, otherwise an encrypted key file is tried, and a lone
 * plaintext key goes through migrate_identity. Both commands call store_identity last, so a
 * failure before that leaves the held identity untouched. Along the way an older key moves to the
 * derived form if the given username and password produce that same key.
 */
#include "identity/credential.hpp"
#include "identity/lifecycle.hpp"
#include "identity/storage.hpp"

namespace quorvale {
namespace {

namespace fs = std::filesystem;

// Current form: the credentials derive the key the verifier describes.
Result<Identity> unlock_derived(const fs::path& dir, const std::string& stored_username,
                                const std::optional<std::string>& username, const std::string& password) {
  // The given username goes into the derivation in place of the stored one. A name that derives
  // another key therefore fails at the verifier and is reported as "Wrong password".
  auto candidate = derive_identity(username.value_or(stored_username), password);
  if (!candidate) return candidate;
  auto verified = verify_identity(dir, candidate->ed25519_public());
  if (!verified) return verified.take_error();
  if (!*verified) return fail("Wrong password");
  // Reached only when the given name derives the right key yet its text differs from the stored
  // name.
  if (username && *username != stored_username) return fail("Wrong username");
  return candidate;
}

// When username and password derive the key an older file holds, the
// identity moves to the current form and the key file goes away.
Status convert_if_derivable(const fs::path& dir, const Identity& held, const std::string& username,
                            const std::string& password) {
  auto derived = derive_identity(username, password);
  if (!derived) return derived.take_error();
  // A key that can't be derived is no error: nothing is written, the key file stays and the caller
  // carries on with it.
  if (derived->ed25519_public() != held.ed25519_public()) return {};
  // Saved before the key file goes, so a failed save leaves the older form intact. Once saved, the
  // stored username makes later unlocks take the derived path.
  if (Status saved = save_credentials(dir, username, held); !saved) return saved;
  remove_encrypted_identity(dir);
  return {};
}

// Older form: a random identity sealed under the password.
Result<Identity> unlock_encrypted(const fs::path& dir, const std::optional<std::string>& username,
                                  const std::string& password) {
  auto loaded = load_identity_encrypted(dir, password);
  // Without a username there is nothing to derive from, so the file keeps its older form.
  if (!loaded || !username) return loaded;
  // A failed conversion fails the whole unlock, even though the password has already opened the
  // file.
  if (Status converted = convert_if_derivable(dir, *loaded, *username, password); !converted) {
    return converted.take_error();
  }
  return loaded;
}

}  // namespace

// Takes the lock itself and replaces whatever was held, so callers come here without holding it.
Status store_identity(IdentityState& state, Identity identity) {
  auto held = state.lock();
  if (!held) return held.take_error();
  **held = std::move(identity);
  return {};
}

Result<Json> unlock_identity(AppHandle& app, IdentityState& state, std::string password,
                             std::optional<std::string> username) {
  WipeOnExit wipe_password(password);
  fs::path dir = app.data_dir();
  std::optional<Identity> unlocked;
  // The username decides even if an encrypted file is also present, as after a conversion that
  // stopped between saving and removing.
  if (auto stored = load_username(dir)) {
    auto result = unlock_derived(dir, *stored, username, password);
    if (!result) return result.take_error();
    unlocked = std::move(*result);
  } else if (encrypted_identity_exists(dir)) {
    auto result = unlock_encrypted(dir, username, password);
    if (!result) return result.take_error();
    unlocked = std::move(*result);
  } else {
    // A plaintext "identity.key" alone needs migrate_identity.
    return fail("No identity found");
  }
  if (Status stored = store_identity(state, std::move(*unlocked)); !stored) return stored.take_error();
  return Json(nullptr);
}

Result<Json> migrate_identity(AppHandle& app, IdentityState& state, std::string password,
                              std::optional<std::string> username) {
  WipeOnExit wipe_password(password);
  fs::path dir = app.data_dir();
  // Once this succeeds the plaintext key is gone. If a later step fails, the next attempt belongs
  // to unlock_identity, which finds the encrypted file or the converted pair.
  auto identity = migrate_plaintext_identity(dir, password);
  if (!identity) return identity.take_error();
  if (username) {
    if (Status converted = convert_if_derivable(dir, *identity, *username, password); !converted) {
      return converted.take_error();
    }
  }
  if (Status stored = store_identity(state, std::move(*identity)); !stored) return stored.take_error();
  return Json(nullptr);
}

}  // namespace quorvale
