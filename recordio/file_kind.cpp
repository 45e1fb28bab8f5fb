// What the kind of an open file means for its stream: whether it allows
// positioning, and whether a read or a write of it can wait indefinitely.

#include <sys/stat.h>
#include <unistd.h>

#include "layer.hpp"

namespace recordio {

FileKind kind_of(int fd, const struct stat& status) {
  FileKind kind;
  mode_t mode = status.st_mode;
  // Only a character device can be a terminal; one query tells.
  kind.terminal = S_ISCHR(mode) && isatty(fd) != 0;
  kind.regular = S_ISREG(mode);
  kind.seekable = S_ISREG(mode) || (S_ISDIR(mode) && status.st_nlink > 0) || S_ISBLK(mode) ||
                  (S_ISCHR(mode) && !kind.terminal);
  // Pipes, FIFOs, sockets, terminals and other devices can keep a reader
  // waiting.
  kind.waits_reading = !S_ISREG(mode) && !S_ISDIR(mode) && !S_ISBLK(mode);
  // Devices that are not terminals take what they are given, or refuse it, at
  // once; pipes, FIFOs, sockets and terminals can keep a writer waiting.
  kind.waits_writing = S_ISFIFO(mode) || S_ISSOCK(mode) || kind.terminal;
  return kind;
}

}  // namespace recordio
