#pragma once

namespace quorvale {
class CommandTable;
}

namespace quorvale::updater {

// "plugin:updater|check" {} → null, or {"version", "currentVersion", "date",
// "body"} for a newer release; "plugin:updater|download_and_install"
// {"version"} → null once installed (the page then restarts through
// "plugin:process|restart"). Both use the `Updater` in the host's state.
void register_updater_commands(CommandTable& table);

}  // namespace quorvale::updater
