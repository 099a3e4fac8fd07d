#pragma once

#include <cstdint>

#include "common/result.hpp"

namespace quorvale {

class Database;

inline constexpr std::uint32_t kLatestSchemaVersion = 24;

// The schema version in the file's `user_version` header.
Result<std::uint32_t> get_version(Database& db);

// Adds `delivered` and marks every existing message sent; brackets the change
// in the extension's alter calls when `messages` is replicated.
Status migrate_v17_delivered(Database& db);

// Brings the file up to kLatestSchemaVersion, one transaction per step.
Status run_migrations(Database& db);

}  // namespace quorvale
