// What the kind of an open file means for its stream: whether it allows
// positioning, and whether a read or a write of it can wait indefinitely.

#include <sys/stat.h>
#include <unistd.h>

#include "layer.hpp"

namespace recordio {

bool seekable_file(int fd, const struct stat& status) {
  if (S_ISREG(status.st_mode)) return true;
  if (S_ISDIR(status.st_mode)) return status.st_nlink > 0;
  if (S_ISBLK(status.st_mode)) return true;
  if (S_ISCHR(status.st_mode)) return isatty(fd) == 0;
  return false;
}

// Pipes, FIFOs, sockets, terminals and other devices can keep a reader
// waiting.
bool may_wait_reading(const struct stat& status) {
  return !S_ISREG(status.st_mode) && !S_ISDIR(status.st_mode) && !S_ISBLK(status.st_mode);
}

// Devices that are not terminals take what they are given, or refuse it, at
// once; pipes, FIFOs, sockets and terminals can keep a writer waiting.
bool may_wait_writing(int fd, const struct stat& status) {
  if (S_ISFIFO(status.st_mode) || S_ISSOCK(status.st_mode)) return true;
  return S_ISCHR(status.st_mode) && isatty(fd) != 0;
}

}  // namespace recordio
