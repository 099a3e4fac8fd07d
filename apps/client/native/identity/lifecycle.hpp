#pragma once

#include <optional>
#include <string>

#include "bridge/json_decode.hpp"
#include "common/result.hpp"
#include "core/app_handle.hpp"
#include "identity/identity_state.hpp"

namespace quorvale {

// Replaces the held identity (the old one is wiped as it goes).
Status store_identity(IdentityState& state, Identity identity);

// Commands that turn credentials into the unlocked identity.
Result<Json> unlock_identity(AppHandle& app, IdentityState& state, std::string password,
                             std::optional<std::string> username);
Result<Json> migrate_identity(AppHandle& app, IdentityState& state, std::string password,
                              std::optional<std::string> username);
Result<Json> rotate_identity(AppHandle& app, IdentityState& state, std::string current_password,
                             std::string new_username, std::string new_password);

}  // namespace quorvale
