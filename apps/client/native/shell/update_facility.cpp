/*
 * Builds the updater's configuration for this process, stores an `Updater` made from it in the
 * state registry and adds the updater commands that use it.
 */
#include "shell/update_facility.hpp"

#include "bridge/command_table.hpp"
#include "core/build_info.hpp"
#include "shell/runtime_config.hpp"
#include "updater/commands.hpp"
#include "updater/updater.hpp"

namespace quorvale::shell {

void add_update_facility(CommandTable& table, StateRegistry& state) {
  updater::UpdaterConfig config;
  config.endpoint = load_update_endpoint();
  // The location has to be set first because `installed_version` reads the release from it.
  config.location = updater::locate_running_install();
  // An installed tree names its release; a build tree is this binary's.
  config.current_version = updater::installed_version(config.location).value_or(kAppVersion);
  config.deb_handoff = updater::system_deb_handoff();
  state.manage<updater::Updater>(std::move(config));
  updater::register_updater_commands(table);
}

// Needs `add_update_facility` to have run on the same `state`, since the location is read from the
// `Updater` stored there.
const updater::InstallLocation& running_install(StateRegistry& state) {
  return state.find<updater::Updater>()->config().location;
}

}  // namespace quorvale::shell
