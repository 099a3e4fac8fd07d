#include "db/private_file.hpp"

#include <fcntl.h>
#include <unistd.h>
#include <cerrno>
#include <cstring>

namespace quorvale {
namespace {

constexpr mode_t kOwnerOnly = 0600;

}  // namespace

Status create_private_file(const std::filesystem::path& path) {
  if (path.native().find('\0') != std::string::npos) return fail("path contains a nul byte");
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, kOwnerOnly);
  if (fd < 0) return fail(std::strerror(errno));
  ::close(fd);
  return {};
}

}  // namespace quorvale
