#include "bridge/command_groups.hpp"
#include "bridge/command_table.hpp"

namespace quorvale {

void register_contact_commands(CommandTable&) {}

}  // namespace quorvale
