#pragma once

#include <filesystem>
#include <string>

#include "common/result.hpp"

namespace quorvale::updater {

// Installs a verified bundle package (a gzip tarball of the install tree:
// bin/quorvale, lib/, share/) into the per-user bundle at `root`:
// unpacked into a new tree under releases/ beside the running one, then
// `current` switched to it by one rename, so the application is always
// either the old or the new release. The tree `current` pointed at stays
// until the next update (a failed relaunch can go back to it); older trees
// and leftovers of interrupted attempts are removed first. On failure
// nothing but leftovers of the attempt changes, and those are removed.
// `version` is a checked semantic version (safe as a folder name).
// Errors: "The update package could not be unpacked", "The update package
// does not hold the application", "The update could not be installed: {why}".
Status install_bundle(const std::filesystem::path& root, const std::filesystem::path& package,
                      const std::string& version);

}  // namespace quorvale::updater
