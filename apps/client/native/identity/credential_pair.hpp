#pragma once

#include <filesystem>
#include <string_view>

#include "common/result.hpp"

namespace quorvale {

// "username.txt" and "identity.verifier" must always agree: a username with
// another key's verifier locks the user out. Both are staged beside the real
// files, a commit marker makes the change final, then both are renamed into
// place. Whoever finds a marker finishes the renames; staged files without a
// marker are an unfinished write and are dropped.

Status write_credential_pair(const std::filesystem::path& dir, std::string_view username, std::string_view verifier);

// Completes or drops an interrupted write; best effort. Readers of the pair
// call it first.
void settle_credential_pair(const std::filesystem::path& dir);

// Removes staged files and the marker (used by reset).
void discard_credential_pair_staging(const std::filesystem::path& dir);

}  // namespace quorvale
