#pragma once

#include <string>

#include "bridge/command_table.hpp"

namespace quorvale {

// Serves one call for any transport: the command's value or sentence, and a
// fault inside the command goes to the panic hook instead of the caller.
Result<Answer> serve_call(const CommandTable& table, StateRegistry& state, const std::string& name, const Json& args);

}  // namespace quorvale
