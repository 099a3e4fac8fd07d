/*
 * Keeps one process-wide stream pointer that starts at std::cout and can be switched to std::cerr.
 */
#include "core/diagnostics.hpp"

#include <iostream>

namespace quorvale {
namespace {
std::ostream* diagnostic_stream = &std::cout;
}

std::ostream& diagnostics() { return *diagnostic_stream; }

void send_diagnostics_to_stderr() { diagnostic_stream = &std::cerr; }

}  // namespace quorvale
