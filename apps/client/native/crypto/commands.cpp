#include "bridge/command_groups.hpp"
#include "bridge/command_table.hpp"

namespace quorvale {

void register_crypto_commands(CommandTable&) {}

}  // namespace quorvale
