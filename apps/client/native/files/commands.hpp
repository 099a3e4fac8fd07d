#pragma once

namespace quorvale {

class CommandTable;

// Listing, reading and saving local files.
void register_file_commands(CommandTable& table);

}  // namespace quorvale
