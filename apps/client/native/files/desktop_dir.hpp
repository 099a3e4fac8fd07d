#pragma once

#include <filesystem>
#include <optional>

namespace quorvale {

// The user's desktop folder, where received files are saved: the XDG
// desktop directory from user-dirs.dirs (as `xdg-user-dir DESKTOP` reads
// it), else "Desktop" in the home folder. Empty when no home folder is
// known. Read anew on every call; nothing is created.
std::optional<std::filesystem::path> desktop_dir();

}  // namespace quorvale
