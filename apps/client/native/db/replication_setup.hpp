#pragma once

#include <array>
#include <string_view>

#include "common/result.hpp"

namespace quorvale {

class Database;

// The tables the devices of one identity share: the messages, the
// reactions on them, and the ids deleted so that no peer brings one back.
inline constexpr std::array<std::string_view, 3> kReplicatedTables = {"messages", "message_reactions",
                                                                      "deleted_messages"};

// True only when `_crr_meta` says `table` was converted; any error there
// counts as "not yet".
bool table_replicated(Database& db, std::string_view table);

// Converts each replicated table once per database file; a table added to
// the list later is converted, with the rows it already holds, at the next
// open.
Status enable_replication(Database& db);

}  // namespace quorvale
