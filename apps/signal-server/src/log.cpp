/*
 * Builds the whole line first, so it goes out in one write; ids under eight characters still get
 * the dots.
 */
#include "log.hpp"

#include <cstdio>
#include <string>

namespace quorvale::signal {

void log_line(std::string_view text) {
  std::string line = "[signal] ";
  line.append(text);
  line.push_back('\n');
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fflush(stdout);
}

std::string peer8(std::string_view peer_id) { return std::string(peer_id.substr(0, 8)) + "..."; }

}  // namespace quorvale::signal
