#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core/result.hpp"

namespace quorvale::shell {

struct FileDialogOptions {
  bool multiple = false;
  bool directory = false;
  std::optional<std::string> title;
};

// Shows the system's file chooser (GTK 3) and blocks until it closes. The
// chosen paths, or none when the user cancels. Fails when no display is
// available.
Result<std::optional<std::vector<std::string>>> choose_files(const FileDialogOptions& options);

}  // namespace quorvale::shell
