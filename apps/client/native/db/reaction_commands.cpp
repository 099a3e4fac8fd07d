#include <string>

#include "bridge/command_table.hpp"
#include "db/record_command_groups.hpp"
#include "db/record_support.hpp"

namespace quorvale {
namespace {

// A reaction's row id is the JSON array of its fields, the same on every
// device, so that one added on two devices replicates as one row.
constexpr std::string_view kAddReaction =
    "INSERT OR IGNORE INTO message_reactions (id, message_id, peer_id, emoji)"
    " VALUES (json_array(?1, ?2, ?3), ?1, ?2, ?3)";
constexpr std::string_view kRemoveReaction = "DELETE FROM message_reactions WHERE id = json_array(?1, ?2, ?3)";
constexpr std::string_view kReactions = "SELECT message_id, peer_id, emoji FROM message_reactions";

Result<Json> change_reaction(DbState& state, std::string_view sql, const char* context, const std::string& message_id,
                             const std::string& emoji, const std::string& peer_id) {
  return execute_command(state, sql, context, [&](Statement& change) {
    change.bind(1, as_text(message_id)).bind(2, as_text(peer_id)).bind(3, as_text(emoji));
  });
}

// A peer puts each emoji at most once on a message; repeating it is no error.
Result<Json> db_add_reaction(DbState& state, std::string message_id, std::string emoji, std::string peer_id) {
  return change_reaction(state, kAddReaction, "add reaction failed", message_id, emoji, peer_id);
}

Result<Json> db_remove_reaction(DbState& state, std::string message_id, std::string emoji, std::string peer_id) {
  return change_reaction(state, kRemoveReaction, "remove reaction failed", message_id, emoji, peer_id);
}

Result<Json> db_get_all_reactions(DbState& state) {
  return list_json(state, kReactions, [](RowReader& row) {
    return Json{{"messageId", row.text(0)}, {"peerId", row.text(1)}, {"emoji", row.text(2)}};
  });
}

}  // namespace

void register_reaction_commands(CommandTable& table) {
  table.add("db_add_reaction", {"state", "messageId", "emoji", "peerId"}, &db_add_reaction);
  table.add("db_remove_reaction", {"state", "messageId", "emoji", "peerId"}, &db_remove_reaction);
  table.add("db_get_all_reactions", {"state"}, &db_get_all_reactions);
}

}  // namespace quorvale
