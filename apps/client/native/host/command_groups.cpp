/*
 * Builds the host's command table by passing one empty table through each subsystem's register
 * function in turn; every call makes a new table and needs no host state.
 */
#include "host/command_groups.hpp"

#include "crypto/commands.hpp"
#include "db/commands.hpp"
#include "files/commands.hpp"
#include "identity/commands.hpp"

namespace quorvale {

CommandTable build_command_table() {
  CommandTable table;
  register_identity_commands(table);
  register_key_commands(table);
  register_crypto_commands(table);
  register_record_commands(table);
  register_contact_commands(table);
  register_sync_commands(table);
  register_maintenance_commands(table);
  register_file_commands(table);
  register_transfer_commands(table);
  return table;
}

}  // namespace quorvale
