/*
 * Wraps POSIX calls for directories and files. Operations that report failure return the system's
 * error text, while the existence check folds failure into false and removal ignores it.
 */
#include "identity/file_io.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <cstring>
#include <string>

#include "crypto/secret.hpp"

namespace quorvale {
namespace {

namespace fs = std::filesystem;

std::string os_error() { return std::strerror(errno); }

// Best effort: a folder whose mode cannot change still serves.
void make_owner_only(const fs::path& dir) {
  struct stat info {};
  if (::stat(dir.c_str(), &info) != 0) return;
  // Leaves alone a folder of another user, a sticky one, or one with no group or other bits.
  // Otherwise those bits are cleared: 0755 becomes 0700.
  if (info.st_uid != ::geteuid() || (info.st_mode & S_ISVTX) || (info.st_mode & 077) == 0) return;
  ::chmod(dir.c_str(), info.st_mode & 07700);
}

}  // namespace

Status create_data_dir(const fs::path& dir) {
  if (dir.empty()) return {};
  std::error_code error;
  if (fs::path parent = dir.parent_path(); !parent.empty()) fs::create_directories(parent, error);
  if (error) return fail(error.message());
  // An existing path is accepted here, so the check after it must refuse one that is a plain file.
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return fail(os_error());
  if (!fs::is_directory(dir, error)) return fail(error ? error.message() : std::strerror(ENOTDIR));
  make_owner_only(dir);
  return {};
}

Result<std::vector<uint8_t>> read_file(const fs::path& file) {
  int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return fail(os_error());
  std::vector<uint8_t> bytes;
  uint8_t buffer[4096];
  for (;;) {
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    // A signal interrupted the read before it delivered data; trying again loses nothing.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      // Takes the text before close, which may overwrite errno.
      std::string error = os_error();
      ::close(fd);
      return fail(error);
    }
    if (n == 0) break;
    bytes.insert(bytes.end(), buffer, buffer + n);
  }
  ::close(fd);
  // The oldest key file holds a plaintext seed.
  wipe_memory(buffer, sizeof buffer);
  return bytes;
}

// Directories count as existing too, and a path that cannot be reached counts as absent.
bool file_exists(const fs::path& file) {
  struct stat info;
  return ::stat(file.c_str(), &info) == 0;
}

void remove_file(const fs::path& file) { ::unlink(file.c_str()); }

}  // namespace quorvale
