#pragma once

#include "bridge/command_table.hpp"

namespace quorvale {

// The whole table the host serves: every subsystem's commands.
CommandTable build_command_table();

}  // namespace quorvale
