// Loaded into the binary under test (LD_PRELOAD), it plays another process
// that changes what an output name designates between the run's check of the
// name and an open of it, at an exact call instead of a lucky moment. The
// open that matches, by name (UNITSPLIT_SWAP_NAME), access mode
// (UNITSPLIT_SWAP_MODE: "read", "write", an open for writing that is not
// exclusive, or "update") and count (UNITSPLIT_SWAP_AT, 1 if unset), finds
// just before it runs: the name made a symbolic link to UNITSPLIT_SWAP_LINK,
// or a new empty file (UNITSPLIT_SWAP_NEW, which may take the old one's
// inode), or a FIFO made at UNITSPLIT_SWAP_FIFO, or a file of 200 bytes made
// at UNITSPLIT_SWAP_FILL.

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdlib>
#include <cstring>

namespace {

bool mode_matches(const char* wanted, int flags) {
  int access = flags & O_ACCMODE;
  if (std::strcmp(wanted, "read") == 0) return access == O_RDONLY;
  if (std::strcmp(wanted, "write") == 0) return access == O_WRONLY && (flags & O_EXCL) == 0;
  if (std::strcmp(wanted, "update") == 0) return access == O_RDWR;
  return false;
}

void swap_if_due(const char* path, int flags) {
  static int seen = 0;
  const char* name = std::getenv("UNITSPLIT_SWAP_NAME");
  const char* mode = std::getenv("UNITSPLIT_SWAP_MODE");
  if (name == nullptr || mode == nullptr || std::strcmp(path, name) != 0 || !mode_matches(mode, flags)) return;
  const char* at = std::getenv("UNITSPLIT_SWAP_AT");
  if (++seen != (at != nullptr ? std::atoi(at) : 1)) return;
  if (const char* link = std::getenv("UNITSPLIT_SWAP_LINK")) {
    unlink(path);
    if (symlink(link, path) != 0) _exit(125);
  }
  if (std::getenv("UNITSPLIT_SWAP_NEW") != nullptr) {
    unlink(path);
    int made = openat(AT_FDCWD, path, O_WRONLY | O_CREAT | O_EXCL, 0666);
    if (made < 0) _exit(125);
    close(made);
  }
  if (const char* fifo = std::getenv("UNITSPLIT_SWAP_FIFO")) {
    if (mkfifo(fifo, 0666) != 0) _exit(125);
  }
  if (const char* fill = std::getenv("UNITSPLIT_SWAP_FILL")) {
    int made = openat(AT_FDCWD, fill, O_WRONLY | O_CREAT | O_TRUNC, 0666);
    char bytes[200];
    std::memset(bytes, 'Q', sizeof bytes);
    if (made < 0 || write(made, bytes, sizeof bytes) != static_cast<ssize_t>(sizeof bytes)) _exit(125);
    close(made);
  }
}

}  // namespace

extern "C" int open(const char* path, int flags, ...) {
  mode_t mode = 0;
  if ((flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE) {
    va_list arguments;
    va_start(arguments, flags);
    mode = static_cast<mode_t>(va_arg(arguments, int));
    va_end(arguments);
  }
  static auto real = reinterpret_cast<int (*)(const char*, int, ...)>(dlsym(RTLD_NEXT, "open"));
  swap_if_due(path, flags);
  return real(path, flags, mode);
}
