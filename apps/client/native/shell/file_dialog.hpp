#pragma once

#include <optional>
#include <string>
#include <vector>

#include "common/result.hpp"

namespace quorvale::shell {

struct FileDialogOptions {
  bool multiple = false;
  bool directory = false;
  std::optional<std::string> title;
};

// The chosen paths, or none when the user cancels.
using ChosenPaths = std::optional<std::vector<std::string>>;

// Shows the system's file chooser (GTK 3) and blocks until it closes. Fails
// when no display is available.
Result<ChosenPaths> choose_files(const FileDialogOptions& options);

// Asks the user for files; the shell lends one to the commands it serves,
// so tests can answer in the user's place.
class FileChooser {
 public:
  virtual ~FileChooser() = default;
  virtual Result<ChosenPaths> choose(const FileDialogOptions& options) = 0;
};

// The real process's chooser: choose_files(), unless end-to-end tests preset
// the user's answer in QUORVALE_TEST_DIALOG_ANSWER (a JSON array of paths,
// or null). Error for a preset of another shape:
// "invalid QUORVALE_TEST_DIALOG_ANSWER: {error}".
class SystemFileChooser : public FileChooser {
 public:
  Result<ChosenPaths> choose(const FileDialogOptions& options) override;
};

}  // namespace quorvale::shell
