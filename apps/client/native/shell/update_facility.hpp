#pragma once

namespace quorvale {
class CommandTable;
class StateRegistry;
}  // namespace quorvale

namespace quorvale::updater {
struct InstallLocation;
}

namespace quorvale::shell {

// The update facility for this run: its state (the endpoint from the build
// setting or QUORVALE_UPDATE_ENDPOINT, the running version, the install this
// executable belongs to with its public key) and its two commands. Added in
// every mode, once per process.
void add_update_facility(CommandTable& table, StateRegistry& state);

// Where this process was installed (as the update facility sees it), so a
// restart can start the release an update just installed.
const updater::InstallLocation& running_install(StateRegistry& state);

}  // namespace quorvale::shell
