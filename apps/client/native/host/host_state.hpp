#pragma once

#include "bridge/state_registry.hpp"
#include "core/app_handle.hpp"
#include "db/database.hpp"
#include "identity/identity_state.hpp"

namespace quorvale {

// The state the host hands to commands. `AppHandle` and `IdentityState`
// (empty = locked) exist from the start; `DbState` only once the setup hook
// opened the database, and it never changes afterwards.
class HostState : public StateRegistry {
 public:
  HostState() {
    manage<AppHandle>();
    manage<IdentityState>();
  }
};

}  // namespace quorvale
