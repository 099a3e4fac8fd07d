/*
 * Replaces two files as one change that can be resumed after an interruption. A write first
 * settles leftovers, stages both files, creates the marker and then runs finish; settling later
 * picks between finish and deletion by looking for the marker.
 */
#include "identity/credential_pair.hpp"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "identity/file_io.hpp"
#include "identity/storage.hpp"

namespace quorvale {
namespace {

namespace fs = std::filesystem;

constexpr const char* kStagedSuffix = ".pending";
constexpr const char* kCommitMarker = "identity.pending-commit";

fs::path staged(const fs::path& dir, const char* name) { return dir / (std::string(name) + kStagedSuffix); }

// Renames whatever is still staged into place, then drops the marker. A
// rename that fails leaves the marker, so the next reader tries again.
Status finish(const fs::path& dir) {
  for (const char* name : {kUsernameFile, kVerifierFile}) {
    fs::path from = staged(dir, name);
    // A missing staged file was renamed by an earlier run, so finish can be repeated after
    // stopping between the two renames.
    if (!file_exists(from)) continue;
    if (std::rename(from.c_str(), (dir / name).c_str()) != 0) return fail(std::strerror(errno));
  }
  // Syncs the renames before the marker goes. If the marker's removal reached the disk first, a
  // crash could leave a file staged without it, to be dropped as unfinished.
  sync_directory(dir);
  remove_file(dir / kCommitMarker);
  sync_directory(dir);
  return {};
}

}  // namespace

void discard_credential_pair_staging(const fs::path& dir) {
  // The marker goes first: if it outlived one staged file, a later settle would rename the other
  // alone and split the pair.
  remove_file(dir / kCommitMarker);
  remove_file(staged(dir, kUsernameFile));
  remove_file(staged(dir, kVerifierFile));
}

void settle_credential_pair(const fs::path& dir) {
  if (file_exists(dir / kCommitMarker)) {
    (void)finish(dir);
  } else if (file_exists(staged(dir, kUsernameFile)) || file_exists(staged(dir, kVerifierFile))) {
    remove_file(staged(dir, kUsernameFile));
    remove_file(staged(dir, kVerifierFile));
  }
}

Status write_credential_pair(const fs::path& dir, std::string_view username, std::string_view verifier) {
  if (Status created = create_data_dir(dir); !created) return created;
  // An old marker would make the files staged below look committed before both exist.
  settle_credential_pair(dir);
  Status staged_ok = write_atomically(staged(dir, kUsernameFile), username, kIdentityFileWrite);
  if (staged_ok) staged_ok = write_atomically(staged(dir, kVerifierFile), verifier, kIdentityFileWrite);
  // The marker's existence is the commit point; it has no content.
  if (staged_ok) staged_ok = write_atomically(dir / kCommitMarker, std::string_view(), kIdentityFileWrite);
  if (!staged_ok) {
    discard_credential_pair_staging(dir);
    return staged_ok;
  }
  // An error from here does not undo the change, since the marker stays for a later settle.
  return finish(dir);
}

}  // namespace quorvale
