#pragma once

#include <string>
#include <vector>

namespace quorvale::updater {

// Runs `argv` (argv[0] an absolute path) with standard input closed to it,
// waits for it and gives its exit status; -1 when it could not start or was
// killed by a signal.
int run_program(const std::vector<std::string>& argv);

}  // namespace quorvale::updater
