#pragma once

#include <ostream>

namespace quorvale {

// The stream for "[db]" and other plain diagnostic lines: standard output,
// except in line mode where standard output carries only responses.
std::ostream& diagnostics();
void send_diagnostics_to_stderr();

}  // namespace quorvale
