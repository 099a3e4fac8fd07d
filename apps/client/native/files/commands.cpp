#include "bridge/command_groups.hpp"
#include "bridge/command_table.hpp"

namespace quorvale {

void register_file_commands(CommandTable&) {}

}  // namespace quorvale
