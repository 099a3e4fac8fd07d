#pragma once

namespace quorvale {

class CommandTable;

// Each concern of the store declares its commands in its own file.
void register_maintenance_commands(CommandTable& table);  // maintenance_commands.cpp
void register_record_commands(CommandTable& table);       // record_commands.cpp
void register_contact_commands(CommandTable& table);      // contact_commands.cpp
void register_sync_commands(CommandTable& table);         // sync_commands.cpp

}  // namespace quorvale
