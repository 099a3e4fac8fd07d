/*
 * Builds the new content in a file beside the target and moves it into place. create_temp opens
 * the file, fill_and_close writes, syncs and closes it, rename swaps it in, and sync_directory
 * then flushes the folder entry. One StepErrors object travels through the steps and turns errno
 * into text, so it must be called right after the failing call.
 */
#include "core/atomic_write.hpp"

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

// "{step}: {system text}", or the system text alone.
class StepErrors {
 public:
  explicit StepErrors(bool name_step) : name_step_(name_step) {}
  Error operator()(const char* step) const { return fail(name_step_ ? step + (": " + os_error()) : os_error()); }
  static std::string os_error() { return std::strerror(errno); }

 private:
  bool name_step_;
};

// Hidden, so a listing of the folder never offers a half-written file.
fs::path temp_name_in(const fs::path& dir) {
  // One generator per thread, so concurrent saves share no generator state.
  static thread_local std::mt19937_64 rng{std::random_device{}()};
  char suffix[17];
  std::snprintf(suffix, sizeof suffix, "%016llx", static_cast<unsigned long long>(rng()));
  return dir / (std::string(".quorvale-save-") + suffix + ".tmp");
}

struct TempFile {
  int fd = -1;
  fs::path path;
};

Result<TempFile> create_temp(const fs::path& dir, mode_t mode, const StepErrors& error) {
  for (int attempt = 0; attempt < kTempNameAttempts; ++attempt) {
    TempFile temp{-1, temp_name_in(dir)};
    temp.fd = open(temp.path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (temp.fd >= 0) return temp;
    // Only a name that is already taken earns another try with a new name; other errors end the
    // loop with errno intact for the message.
    if (errno != EEXIST) break;
  }
  return error("failed to create temp file");
}

Status write_all(int fd, std::span<const std::uint8_t> data, const StepErrors& error) {
  size_t done = 0;
  while (done < data.size()) {
    ssize_t n = write(fd, data.data() + done, data.size() - done);
    // An interrupted call wrote nothing, so it is repeated from the same offset. A short write
    // just advances `done`, and the loop sends the rest.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return error("failed to write");
    done += static_cast<size_t>(n);
  }
  return {};
}

Status fill_and_close(int fd, std::span<const std::uint8_t> data, const StepErrors& error) {
  Status status = write_all(fd, data, error);
  // Skipped after a failed write, so the first error is the one reported; close still runs and
  // frees the descriptor.
  if (status && fsync(fd) != 0) status = error("failed to sync file");
  // A late write error can surface only at close.
  if (close(fd) != 0 && status) status = error("failed to write");
  return status;
}

}  // namespace

Status write_atomically(const fs::path& target, std::span<const std::uint8_t> data, AtomicWriteOptions options) {
  StepErrors error(options.name_failed_step);
  fs::path dir = target.parent_path();
  auto temp = create_temp(dir, options.owner_only ? 0600 : 0666, error);
  if (!temp) return temp.take_error();

  if (Status filled = fill_and_close(temp->fd, data, error); !filled) {
    unlink(temp->path.c_str());
    return filled;
  }
  if (rename(temp->path.c_str(), target.c_str()) != 0) {
    // The message is built before unlink, which could overwrite errno.
    Error failed = error("failed to rename temp file");
    unlink(temp->path.c_str());
    return failed;
  }
  // Runs after the rename, because it is the renamed entry that has to reach the disk.
  sync_directory(dir);
  return {};
}

Status write_atomically(const fs::path& target, std::string_view text, AtomicWriteOptions options) {
  return write_atomically(target, {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()}, options);
}

// A failure here loses nothing already visible, so it is not reported.
void sync_directory(const fs::path& dir) {
  int fd = open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  fsync(fd);
  close(fd);
}

}  // namespace quorvale
