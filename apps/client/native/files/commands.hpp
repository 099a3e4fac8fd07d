#pragma once

namespace quorvale {

class CommandTable;

// Listing, reading and saving local files.
void register_file_commands(CommandTable& table);

// Receiving files chunk by chunk into the data directory, and saving them
// into the desktop folder once whole.
void register_transfer_commands(CommandTable& table);

}  // namespace quorvale
