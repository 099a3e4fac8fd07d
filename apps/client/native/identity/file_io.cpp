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

Status write_all(int fd, std::span<const uint8_t> bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return fail(os_error());
    done += static_cast<size_t>(n);
  }
  return {};
}

// Write, flush and close; a late write error can surface only at close.
Status fill_temp(int fd, std::span<const uint8_t> bytes) {
  Status status = write_all(fd, bytes);
  if (status && ::fsync(fd) != 0) status = fail(os_error());
  if (::close(fd) != 0 && status) status = fail(os_error());
  return status;
}

// Best effort: a folder whose mode cannot change still serves.
void make_owner_only(const fs::path& dir) {
  struct stat info {};
  if (::stat(dir.c_str(), &info) != 0) return;
  if (info.st_uid != ::geteuid() || (info.st_mode & S_ISVTX) || (info.st_mode & 077) == 0) return;
  ::chmod(dir.c_str(), info.st_mode & 07700);
}

}  // namespace

Status create_data_dir(const fs::path& dir) {
  if (dir.empty()) return {};
  std::error_code error;
  if (fs::path parent = dir.parent_path(); !parent.empty()) fs::create_directories(parent, error);
  if (error) return fail(error.message());
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return fail(os_error());
  if (!fs::is_directory(dir, error)) return fail(error ? error.message() : std::strerror(ENOTDIR));
  make_owner_only(dir);
  return {};
}

Status write_file_atomically(const fs::path& file, std::span<const uint8_t> bytes) {
  // Hidden, created exclusively with owner-only permissions: key material
  // never sits in a file others can read, even for a moment.
  std::string temp = (file.parent_path() / ("." + file.filename().string() + ".XXXXXX")).string();
  int fd = ::mkstemp(temp.data());
  if (fd < 0) return fail(os_error());
  if (Status filled = fill_temp(fd, bytes); !filled) {
    ::unlink(temp.c_str());
    return filled;
  }
  if (::rename(temp.c_str(), file.c_str()) != 0) {
    std::string error = os_error();
    ::unlink(temp.c_str());
    return fail(error);
  }
  sync_directory(file.parent_path());
  return {};
}

Status write_file_atomically(const fs::path& file, std::string_view text) {
  return write_file_atomically(file, {reinterpret_cast<const uint8_t*>(text.data()), text.size()});
}

Result<std::vector<uint8_t>> read_file(const fs::path& file) {
  int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return fail(os_error());
  std::vector<uint8_t> bytes;
  uint8_t buffer[4096];
  for (;;) {
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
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

bool file_exists(const fs::path& file) {
  struct stat info;
  return ::stat(file.c_str(), &info) == 0;
}

void remove_file(const fs::path& file) { ::unlink(file.c_str()); }

void sync_directory(const fs::path& dir) {
  int fd = ::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

}  // namespace quorvale
