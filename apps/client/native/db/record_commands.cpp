#include "bridge/command_groups.hpp"
#include "bridge/command_table.hpp"

namespace quorvale {

void register_record_commands(CommandTable&) {}

}  // namespace quorvale
