/*
 * Moves a file into a folder under the wanted name, or a numbered one when that is taken, without
 * replacing what is already there. A plain rename is tried first, name after name. When source and
 * folder are on different file systems, the file is copied into the folder under a temporary name,
 * and the copy goes through the same search for a free name.
 */
#include "files/unique_move.hpp"

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>
#include <cerrno>
#include <cstring>
#include <vector>

#include "files/posix_fd.hpp"
#include "files/received_name.hpp"

namespace quorvale {
namespace {

namespace fs = std::filesystem;

constexpr size_t kCopyBufferBytes = 1 << 20;

// Taken makes the caller try the next name, OtherFileSystem makes it copy first, and Failed ends
// the move.
enum class Placed { Done, Taken, OtherFileSystem, Failed };

// One no-replace rename; errno tells a failure.
Placed place(const fs::path& from, const fs::path& to) {
#ifdef RENAME_NOREPLACE
  // The test for the name and the rename are one step, so a file that appears meanwhile is not
  // overwritten, as it could be after a separate exists check.
  if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return Placed::Done;
  if (errno == EEXIST) return Placed::Taken;
  if (errno == EXDEV) return Placed::OtherFileSystem;
  // These two errors can mean that the flag is not supported, so only they go on to the link
  // below.
  if (errno != EINVAL && errno != ENOSYS) return Placed::Failed;
#endif
  // File systems without the no-replace rename: a hard link fails on an
  // existing name just the same.
  if (link(from.c_str(), to.c_str()) != 0) {
    if (errno == EEXIST) return Placed::Taken;
    return errno == EXDEV ? Placed::OtherFileSystem : Placed::Failed;
  }
  // Until this call both names lead to the same file, so its contents are not left without a name
  // in between.
  unlink(from.c_str());
  return Placed::Done;
}

Status copy_all(int in, int out) {
  std::vector<char> buffer(kCopyBufferBytes);
  for (;;) {
    ssize_t got = read(in, buffer.data(), buffer.size());
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return fail("failed to copy file: " + os_error());
    if (got == 0) return {};
    // write may take fewer bytes than asked, so this goes on from done until the whole block is
    // out.
    for (ssize_t done = 0; done < got;) {
      ssize_t put = write(out, buffer.data() + done, static_cast<size_t>(got - done));
      if (put < 0 && errno == EINTR) continue;
      if (put < 0) return fail("failed to copy file: " + os_error());
      done += put;
    }
  }
}

// A flushed copy of `source` under a fresh hidden name in `dir`.
Result<fs::path> copy_into(const fs::path& source, const fs::path& dir) {
  int in = open(source.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return fail("failed to copy file: " + os_error());
  FdCloser in_closer{in};
  std::string pattern = (dir / ".quorvale-receive-XXXXXX").string();
  // mkostemp puts the name it chose into pattern, which is the real path from here on. The copy
  // lies in the target folder, so its later rename stays within one file system.
  int out = mkostemp(pattern.data(), O_CLOEXEC);
  if (out < 0) return fail("failed to copy file: " + os_error());
  FdCloser out_closer{out};
  Status copied = copy_all(in, out);
  if (copied && fsync(out) != 0) copied = fail("failed to copy file: " + os_error());
  if (!copied) {
    unlink(pattern.c_str());
    return copied.take_error();
  }
  return fs::path(pattern);
}

// Sets `other_file_system` when the source must be copied first.
Result<std::string> place_under_free_name(const fs::path& source, const fs::path& dir, const std::string& name,
                                          bool& other_file_system) {
  // If name is taken and its first numbered form is free, n = 0 gives Taken and the form for n = 1
  // is returned.
  for (int n = 0; n <= kMaxNumberedNames; ++n) {
    std::string candidate = n == 0 ? name : numbered_name(name, n);
    switch (place(source, dir / candidate)) {
      case Placed::Done: return candidate;
      case Placed::Taken: continue;
      case Placed::OtherFileSystem: other_file_system = true; [[fallthrough]];
      case Placed::Failed: return fail("failed to move file: " + os_error());
    }
  }
  return fail("no free name for " + name);
}

}  // namespace

Result<std::string> move_to_unique_name(const fs::path& source, const fs::path& dir, const std::string& name) {
  bool other_file_system = false;
  auto placed = place_under_free_name(source, dir, name, other_file_system);
  // Only the crossing of file systems is worth a copy; other failures go back to the caller as
  // they are.
  if (placed || !other_file_system) return placed;

  auto copy = copy_into(source, dir);
  if (!copy) return copy.take_error();
  placed = place_under_free_name(*copy, dir, name, other_file_system);
  if (!placed) {
    unlink(copy->c_str());
    return placed;
  }
  // The source goes only after the copy has its final name, so a failure before this point leaves
  // it whole for another try.
  unlink(source.c_str());
  return placed;
}

}  // namespace quorvale
