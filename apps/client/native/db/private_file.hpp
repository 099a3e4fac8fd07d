#pragma once

#include <filesystem>

#include "common/result.hpp"

namespace quorvale {

// A database holds every decrypted message and its full-text index, so its
// files are the owner's alone (0600). SQLite gives a new journal, WAL and WAL
// index the mode of the database file itself.

// Creates the database file owner-only when it is missing, and makes it and
// any journal, WAL or WAL index left beside it owner-only when they exist.
// Best effort: a file whose mode cannot change is left as it is.
void keep_database_private(const std::filesystem::path& database);

// Creates a new, empty owner-only file; fails with the system's text ("File
// exists") when anything, a link included, is already there.
Status create_private_file(const std::filesystem::path& path);

}  // namespace quorvale
