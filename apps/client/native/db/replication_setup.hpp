#pragma once

#include "common/result.hpp"

namespace quorvale {

class Database;

// True only when `_crr_meta` says `messages` was converted; any error there
// counts as "not yet".
bool messages_replicated(Database& db);

// Converts `messages` into a replicated table once per database file.
Status enable_message_replication(Database& db);

}  // namespace quorvale
