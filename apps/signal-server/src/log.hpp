#pragma once

#include <string>
#include <string_view>

namespace quorvale::signal {

// Writes one "[signal] ..." line to standard output and flushes it, so a
// supervising script sees connects, disconnects and refusals as they happen.
void log_line(std::string_view text);

// The first 8 characters of a peer id followed by "...", as log texts show peers.
std::string peer8(std::string_view peer_id);

}  // namespace quorvale::signal
