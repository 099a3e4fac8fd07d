#pragma once

#include <unistd.h>
#include <cerrno>
#include <cstring>
#include <string>

namespace quorvale {

// Closes a descriptor when the scope ends; -1 holds none.
struct FdCloser {
  int fd;
  ~FdCloser() {
    if (fd >= 0) close(fd);
  }
};

// The system's text for the current errno.
inline std::string os_error() { return std::strerror(errno); }

}  // namespace quorvale
