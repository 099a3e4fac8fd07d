#include "files/chunk_reader.hpp"

#include <fcntl.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <cstring>

#include "files/posix_fd.hpp"

namespace quorvale {

Result<std::vector<std::uint8_t>> read_chunk(const std::string& path, std::uint64_t offset, std::uint64_t length) {
  // Non-blocking so that a FIFO without a writer cannot hang the command
  // loop; it has no effect on regular files.
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return fail("failed to open file: " + os_error());
  FdCloser closer{fd};

  // An offset beyond off_t's range wraps negative and lseek rejects it.
  if (lseek(fd, static_cast<off_t>(offset), SEEK_SET) < 0) return fail("failed to seek: " + os_error());

  std::vector<std::uint8_t> buffer(std::min(length, kMaxChunkBytes));
  ssize_t got;
  do {
    got = read(fd, buffer.data(), buffer.size());
  } while (got < 0 && errno == EINTR);
  if (got < 0) return fail("failed to read: " + os_error());
  buffer.resize(static_cast<size_t>(got));
  return buffer;
}

}  // namespace quorvale
