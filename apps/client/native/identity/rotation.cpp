/*
 * Replaces the held identity with one derived from a new username and password, and returns both
 * public keys with the old key's signature over the new one. rotate_identity holds the state lock
 * through the password check, the derivation and the disk writes, then lets go before
 * store_identity, which takes the same lock itself. Disk changes before memory does, so until the
 * new credentials are saved a failure leaves both as they were.
 */
#include "core/hex.hpp"
#include "identity/credential.hpp"
#include "identity/lifecycle.hpp"
#include "identity/storage.hpp"

namespace quorvale {
namespace {

namespace fs = std::filesystem;

// The current password must unlock what is on disk before anything moves.
Status check_current_password(const fs::path& dir, const Identity& held, const std::string& password) {
  // A stored username takes precedence over an encrypted key file, as in unlock_identity. The
  // password is tested by deriving the key again and comparing it with the held one; the verifier
  // file plays no part.
  if (auto stored = load_username(dir)) {
    auto derived = derive_identity(*stored, password);
    if (!derived) return derived.take_error();
    if (derived->ed25519_public() != held.ed25519_public()) return fail("Wrong password");
    return {};
  }
  if (encrypted_identity_exists(dir)) {
    // Being able to decrypt the file is the test; the loaded identity itself is dropped.
    auto loaded = load_identity_encrypted(dir, password);
    if (!loaded) return loaded.take_error();
    return {};
  }
  return fail("No identity to rotate");
}

struct Rotation {
  Identity next;
  Json result;
};

// Runs with the lock held; the old identity stays held on any failure.
Result<Rotation> rotate_locked(const fs::path& dir, const Identity& held, const std::string& current_password,
                               const std::string& new_username, const std::string& new_password) {
  if (Status checked = check_current_password(dir, held, current_password); !checked) return checked.take_error();
  auto next = derive_identity(new_username, new_password);
  if (!next) return next.take_error();
  // Peers accept the new key because the old one vouches for it.
  Signature signature = held.sign(next->ed25519_public());
  // Saved before the key file is removed, so a failed save leaves an older encrypted identity
  // usable.
  if (Status saved = save_credentials(dir, new_username, *next); !saved) return saved.take_error();
  remove_encrypted_identity(dir);
  // Built before the return moves from next, because it still reads the new peer id.
  Json result = {
      {"old_public_key", held.peer_id()}, {"new_public_key", next->peer_id()}, {"signature", to_hex(signature)}};
  return Rotation{std::move(*next), std::move(result)};
}

}  // namespace

Result<Json> rotate_identity(AppHandle& app, IdentityState& state, std::string current_password,
                             std::string new_username, std::string new_password) {
  WipeOnExit wipe_current(current_password);
  WipeOnExit wipe_new(new_password);
  fs::path dir = app.data_dir();
  std::optional<Rotation> rotation;
  {
    auto held = state.lock();
    if (!held) return held.take_error();
    // held wraps a guard, which wraps an optional: **held is the optional and ***held the
    // identity.
    if (!**held) return fail("Not unlocked");
    auto rotated = rotate_locked(dir, ***held, current_password, new_username, new_password);
    if (!rotated) return rotated.take_error();
    rotation.emplace(std::move(*rotated));
  }
  if (Status stored = store_identity(state, std::move(rotation->next)); !stored) return stored.take_error();
  return std::move(rotation->result);
}

}  // namespace quorvale
