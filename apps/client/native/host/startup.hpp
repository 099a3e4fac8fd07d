#pragma once

#include <filesystem>
#include <optional>

#include "common/result.hpp"
#include "host/host_state.hpp"

namespace quorvale {

// The replication extension library: the build's own extensions folder
// first, then the one among the installed application's resources.
std::optional<std::filesystem::path> find_extension_library();

// Creates the data directory, opens and migrates the database (with the
// extension when one is given), registers `DbState`, installs the panic hook.
Status run_setup_hook(HostState& host, const std::optional<std::filesystem::path>& extension);

// Lets the replication extension finish; a failure is only reported.
void run_exit_hook(HostState& host);

}  // namespace quorvale
