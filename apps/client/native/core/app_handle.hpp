#pragma once

#include <filesystem>

namespace quorvale {

// What commands may know about the application itself.
class AppHandle {
 public:
  // Evaluated anew on every call: the environment is read each time and
  // nothing is created.
  std::filesystem::path data_dir() const;
};

}  // namespace quorvale
