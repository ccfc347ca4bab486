/*
 * Loops over write and read, moving the position on by what each call took, until no bytes are
 * left. An interrupted call is repeated; a result of 0 or another error gives false, when part may
 * already have moved.
 */
#include "server/descriptor_io.h"

#include <unistd.h>

#include <cerrno>

namespace server {

bool writeAll(int fd, const void* data, std::size_t length) {
  const char* at = static_cast<const char*>(data);
  while (length > 0) {
    const ssize_t n = ::write(fd, at, length);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    at += n;
    length -= static_cast<std::size_t>(n);
  }
  return true;
}

bool readAll(int fd, void* data, std::size_t length) {
  char* at = static_cast<char*>(data);
  while (length > 0) {
    const ssize_t n = ::read(fd, at, length);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    at += n;
    length -= static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace server
