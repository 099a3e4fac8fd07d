/*
 * Creates database files with mode 0600 and narrows the mode of existing ones through an open
 * descriptor, so the file opened is the file changed.
 */
#include "db/private_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <cstring>

namespace quorvale {
namespace {

constexpr mode_t kOwnerOnly = 0600;

void make_owner_only(const std::filesystem::path& path, int flags) {
  int fd = ::open(path.c_str(), flags | O_NOFOLLOW | O_CLOEXEC, kOwnerOnly);
  if (fd < 0) return;
  ::fchmod(fd, kOwnerOnly);
  ::close(fd);
}

}  // namespace

void keep_database_private(const std::filesystem::path& database) {
  // Only the database itself gets O_CREAT; a missing journal, WAL or WAL index is skipped, not
  // created.
  make_owner_only(database, O_RDWR | O_CREAT);
  for (const char* suffix : {"-journal", "-wal", "-shm"}) {
    make_owner_only(database.string() + suffix, O_RDONLY);
  }
}

Status create_private_file(const std::filesystem::path& path) {
  // c_str() would end at the nul and name a different, shorter path.
  if (path.native().find('\0') != std::string::npos) return fail("path contains a nul byte");
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, kOwnerOnly);
  if (fd < 0) return fail(std::strerror(errno));
  ::close(fd);
  return {};
}

}  // namespace quorvale
