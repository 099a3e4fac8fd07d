/*
 * Saves a file by filling a temporary one and renaming it over the target. Data passes through
 * create_temp, write_all and fsync before the rename, so the target's name never points at partly
 * written content. Helpers return errors as a Status, and write_atomically removes the temporary
 * file when filling or renaming fails.
 */
#include "files/atomic_write.hpp"

#include <fcntl.h>
#include <unistd.h>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>

namespace quorvale {
namespace {

namespace fs = std::filesystem;

constexpr int kTempNameAttempts = 16;

std::string os_error() { return std::strerror(errno); }

// Hidden, so a listing of the folder never offers a half-written file.
fs::path temp_name_in(const fs::path& dir) {
  static thread_local std::mt19937_64 rng{std::random_device{}()};
  char suffix[17];
  // 16 hex digits and the terminating zero fill the 17 bytes.
  std::snprintf(suffix, sizeof suffix, "%016llx", static_cast<unsigned long long>(rng()));
  return dir / (std::string(".quorvale-save-") + suffix + ".tmp");
}

struct TempFile {
  int fd = -1;
  fs::path path;
};

Result<TempFile> create_temp(const fs::path& dir) {
  for (int attempt = 0; attempt < kTempNameAttempts; ++attempt) {
    TempFile temp{-1, temp_name_in(dir)};
    temp.fd = open(temp.path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (temp.fd >= 0) return temp;
    // Only a name collision is worth another random name; other errors would repeat.
    if (errno != EEXIST) break;
  }
  return fail("failed to create temp file: " + os_error());
}

Status write_all(int fd, const std::vector<std::uint8_t>& data) {
  size_t done = 0;
  while (done < data.size()) {
    // write may accept fewer bytes than asked, so the loop continues from `done`.
    ssize_t n = write(fd, data.data() + done, data.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return fail("failed to write: " + os_error());
    done += static_cast<size_t>(n);
  }
  return {};
}

Status fill_and_close(int fd, const std::vector<std::uint8_t>& data) {
  Status status = write_all(fd, data);
  // close still runs after a failure, and the first error is the one kept.
  if (status && fsync(fd) != 0) status = fail("failed to sync file: " + os_error());
  // A late write error can surface only at close.
  if (close(fd) != 0 && status) status = fail("failed to write: " + os_error());
  return status;
}

// Makes the rename itself durable; a failure here loses nothing already
// visible, so it is not reported.
void sync_directory(const fs::path& dir) {
  int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  fsync(fd);
  close(fd);
}

}  // namespace

Status write_atomically(const fs::path& target, const std::vector<std::uint8_t>& data) {
  // rename cannot cross file systems, so the temporary file goes into the target's own folder.
  fs::path dir = target.parent_path();
  auto temp = create_temp(dir);
  if (!temp) return temp.take_error();

  if (Status filled = fill_and_close(temp->fd, data); !filled) {
    unlink(temp->path.c_str());
    return filled;
  }
  if (rename(temp->path.c_str(), target.c_str()) != 0) {
    // Read before unlink, which may overwrite errno.
    std::string error = os_error();
    unlink(temp->path.c_str());
    return fail("failed to rename temp file: " + error);
  }
  sync_directory(dir);
  return {};
}

}  // namespace quorvale
