#pragma once

namespace quorvale {

class CommandTable;

// The record commands, one group per concern; register_record_commands
// adds them all.
void register_message_write_commands(CommandTable& table);  // db/message_commands.cpp
void register_message_query_commands(CommandTable& table);  // db/message_query_commands.cpp
void register_tombstone_commands(CommandTable& table);      // db/tombstone_commands.cpp
void register_search_commands(CommandTable& table);         // db/search_commands.cpp
void register_group_commands(CommandTable& table);          // db/group_commands.cpp
void register_reaction_commands(CommandTable& table);       // db/reaction_commands.cpp
void register_setting_commands(CommandTable& table);        // db/setting_commands.cpp
void register_crash_report_commands(CommandTable& table);   // db/crash_report_commands.cpp

}  // namespace quorvale
