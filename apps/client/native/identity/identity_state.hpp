#pragma once

#include <optional>

#include "core/poisonable_mutex.hpp"
#include "identity/identity.hpp"

namespace quorvale {

// Absent means locked: no identity key material is in memory.
using IdentityState = PoisonableMutex<std::optional<Identity>>;

}  // namespace quorvale
