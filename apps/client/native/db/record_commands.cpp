/*
 * Passes one command table through the record groups' register functions in turn; a new group
 * needs its call here as well as its declaration in the groups header.
 */
#include "bridge/command_table.hpp"
#include "db/commands.hpp"
#include "db/record_command_groups.hpp"

namespace quorvale {

void register_record_commands(CommandTable& table) {
  register_message_write_commands(table);
  register_message_query_commands(table);
  register_tombstone_commands(table);
  register_search_commands(table);
  register_group_commands(table);
  register_reaction_commands(table);
  register_setting_commands(table);
  register_crash_report_commands(table);
}

}  // namespace quorvale
