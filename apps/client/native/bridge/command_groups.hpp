#pragma once

namespace quorvale {

class CommandTable;

// Each subsystem declares its commands in its own file.
void register_maintenance_commands(CommandTable& table);  // db/maintenance_commands.cpp
void register_identity_commands(CommandTable& table);     // identity/commands.cpp
void register_crypto_commands(CommandTable& table);       // crypto/commands.cpp
void register_record_commands(CommandTable& table);       // db/record_commands.cpp
void register_contact_commands(CommandTable& table);      // db/contact_commands.cpp
void register_sync_commands(CommandTable& table);         // db/sync_commands.cpp
void register_file_commands(CommandTable& table);         // files/commands.cpp

// The whole table the host serves.
CommandTable build_command_table();

}  // namespace quorvale
