#pragma once

#include <filesystem>

#include "core/result.hpp"

namespace quorvale {

// A database holds every decrypted message and its full-text index, so its
// files are the owner's alone (0600).

// Creates a new, empty owner-only file; fails with the system's text ("File
// exists") when anything, a link included, is already there.
Status create_private_file(const std::filesystem::path& path);

}  // namespace quorvale
