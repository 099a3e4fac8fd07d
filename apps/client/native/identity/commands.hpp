#pragma once

namespace quorvale {

class CommandTable;

// Creating, unlocking, rotating and resetting the identity (commands.cpp).
void register_identity_commands(CommandTable& table);
// Encryption and signatures with the unlocked identity's keys (key_commands.cpp).
void register_key_commands(CommandTable& table);

}  // namespace quorvale
