// Loaded into the binary under test (LD_PRELOAD), it plays another process
// that changes what an output name designates between the run's check of the
// name and an open of it, at an exact call instead of a lucky moment. The
// open that matches, by name (UNITSPLIT_SWAP_NAME), access mode
// (UNITSPLIT_SWAP_MODE: "read", "write", an open for writing that is not
// exclusive, or "update") and count (UNITSPLIT_SWAP_AT, 1 if unset), finds
// the name made a symbolic link to UNITSPLIT_SWAP_LINK, or a FIFO made at
// UNITSPLIT_SWAP_FIFO, just before it runs.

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
  if (const char* fifo = std::getenv("UNITSPLIT_SWAP_FIFO")) {
    if (mkfifo(fifo, 0666) != 0) _exit(125);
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
