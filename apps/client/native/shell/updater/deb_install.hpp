#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "common/result.hpp"

namespace quorvale::updater {

// How a verified .deb reaches the system: `authorise` (pkexec) runs the
// package tool as root once the user agrees; `save_dir` is where the package
// is kept when that is unavailable or refused.
struct DebHandoff {
  std::optional<std::filesystem::path> authorise;
  std::optional<std::filesystem::path> save_dir;
};

// pkexec when installed, and the user's downloads folder (the desktop
// folder files are saved to).
DebHandoff system_deb_handoff();

// Installs a verified .deb with `pkexec apt-get install` (apt installs the
// whole package or leaves the old one). When that cannot run or the user
// refuses, the package is copied into the save folder and the error says
// where: "The update could not be installed automatically; the verified
// package was saved to {path}". Without a save folder either: "The update
// could not be installed: no way to install a system package was found".
Status install_deb(const std::filesystem::path& package, const std::string& version, const DebHandoff& handoff);

}  // namespace quorvale::updater
