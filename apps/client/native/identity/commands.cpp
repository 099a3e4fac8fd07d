/*
 * Implements the bridge commands that create, inspect, rename and reset the user's identity, and
 * registers them together with the unlock, migrate and rotate handlers. Questions about whether an
 * identity exists are answered from the data directory, while whether it is unlocked depends on
 * the shared in-memory state, which is read and changed under its lock. Errors from storage, key
 * derivation or the lock are passed back to the caller.
 */
#include "identity/commands.hpp"
#include "bridge/command_table.hpp"
#include "identity/credential.hpp"
#include "identity/lifecycle.hpp"
#include "identity/storage.hpp"

namespace quorvale {
namespace {

// The last 6 hex digits of the peer id, for people to compare by eye.
constexpr size_t kFingerprintDigits = 6;

// Any one of the three stored forms counts, so this is also true for an identity that still needs
// migration.
Result<Json> has_identity(AppHandle& app) {
  auto dir = app.data_dir();
  return Json(load_username(dir) || encrypted_identity_exists(dir) || plaintext_identity_exists(dir));
}

Result<Json> has_stored_username(AppHandle& app) { return Json(load_username(app.data_dir()).has_value()); }

Result<Json> needs_migration(AppHandle& app) {
  auto dir = app.data_dir();
  // True only when the plaintext form is the sole one present; a stored username or an encrypted
  // identity means there is nothing to migrate.
  return Json(plaintext_identity_exists(dir) && !encrypted_identity_exists(dir) && !load_username(dir));
}

Result<Json> is_unlocked(IdentityState& state) {
  auto held = state.lock();
  if (!held) return held.take_error();
  // The guard gives access to an optional, which is empty while the identity is locked.
  return Json((*held)->has_value());
}

Result<Json> setup_identity(AppHandle& app, IdentityState& state, std::string username, std::string password,
                            std::string display_name) {
  // Declared before the first return so that every way out passes through its destructor.
  WipeOnExit wipe_password(password);
  auto dir = app.data_dir();
  auto candidate = derive_identity(username, password);
  if (!candidate) return candidate.take_error();
  // Files are written before the identity is put in memory, so a failed save leaves the state as
  // it was. If only the display name fails, the credentials are already on disk.
  if (Status saved = save_credentials(dir, username, *candidate); !saved) return saved.take_error();
  if (Status saved = save_display_name(dir, display_name); !saved) return saved.take_error();
  if (Status stored = store_identity(state, std::move(*candidate)); !stored) return stored.take_error();
  return Json(nullptr);
}

Result<Json> get_identity_info(AppHandle& app, IdentityState& state) {
  auto held = state.lock();
  if (!held) return held.take_error();
  if (!**held) return fail("No identity loaded");
  std::string public_key = (**held)->peer_id();
  auto display_name = load_display_name(app.data_dir());
  return Json{{"public_key", public_key},
              {"fingerprint", public_key.substr(public_key.size() - kFingerprintDigits)},
              {"display_name", display_name ? Json(*display_name) : Json(nullptr)}};
}

// Needs no identity state, so the name can be changed while locked.
Result<Json> update_display_name(AppHandle& app, std::string display_name) {
  if (Status saved = save_display_name(app.data_dir(), display_name); !saved) return saved.take_error();
  return Json(nullptr);
}

Result<Json> reset_identity(AppHandle& app, IdentityState& state) {
  // The files go first, so they are cleared even if taking the lock then fails and its error is
  // returned.
  clear_all_identity_files(app.data_dir());
  auto held = state.lock();
  if (!held) return held.take_error();
  (*held)->reset();
  return Json(nullptr);
}

}  // namespace

// The names in each list line up by position with the handler's parameters, so reorder both
// together; "displayName" is the bridge's spelling of display_name.
void register_identity_commands(CommandTable& table) {
  table.add("has_identity", {"app"}, &has_identity);
  table.add("has_stored_username", {"app"}, &has_stored_username);
  table.add("needs_migration", {"app"}, &needs_migration);
  table.add("is_unlocked", {"state"}, &is_unlocked);
  table.add("setup_identity", {"app", "state", "username", "password", "displayName"}, &setup_identity);
  table.add("unlock_identity", {"app", "state", "password", "username"}, &unlock_identity);
  table.add("migrate_identity", {"app", "state", "password", "username"}, &migrate_identity);
  table.add("rotate_identity", {"app", "state", "currentPassword", "newUsername", "newPassword"}, &rotate_identity);
  table.add("get_identity_info", {"app", "state"}, &get_identity_info);
  table.add("update_display_name", {"app", "displayName"}, &update_display_name);
  table.add("reset_identity", {"app", "state"}, &reset_identity);
}

}  // namespace quorvale
