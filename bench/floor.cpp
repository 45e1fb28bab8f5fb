// The I/O floor of a split: writes a given set of files with given bytes and
// nothing else, so that the time left over in unitsplit's run is its own.
//
//   floor [--rewrite | --rewrite-checked] MANIFEST DATA
//
// MANIFEST has one line per file, "<length><TAB><name>", in the order in which
// the files are to be written; DATA holds their bytes one after another. DATA
// is read whole into one buffer first, as a splitter reads its source. Each
// file then costs open, write, close: open with O_CREAT|O_EXCL, or with
// --rewrite an existing file opened for writing in place (no cut: its length
// is the same). --rewrite-checked first takes each name's status, as a
// splitter must that never opens its source or a FIFO for output: the floor
// of a re-run that keeps that promise.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

[[noreturn]] void die(const std::string& what) {
  std::fprintf(stderr, "floor: %s: %s\n", what.c_str(), std::strerror(errno));
  std::exit(1);
}

std::vector<char> read_whole(const char* path) {
  int fd = open(path, O_RDONLY);
  if (fd < 0) die(path);
  struct stat status;
  if (fstat(fd, &status) != 0) die(path);
  std::vector<char> bytes(static_cast<std::size_t>(status.st_size));
  std::size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = read(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) die(path);
    done += static_cast<std::size_t>(n);
  }
  close(fd);
  return bytes;
}

void write_all(int fd, const char* bytes, std::size_t length, const std::string& name) {
  while (length > 0) {
    ssize_t n = write(fd, bytes, length);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) die(name);
    bytes += n;
    length -= static_cast<std::size_t>(n);
  }
}

}  // namespace

int main(int argc, char** argv) {
  bool checked = argc > 1 && std::strcmp(argv[1], "--rewrite-checked") == 0;
  bool rewrite = checked || (argc > 1 && std::strcmp(argv[1], "--rewrite") == 0);
  if (argc != (rewrite ? 4 : 3)) {
    std::fprintf(stderr, "usage: floor [--rewrite | --rewrite-checked] MANIFEST DATA\n");
    return 2;
  }
  std::vector<char> manifest = read_whole(argv[rewrite ? 2 : 1]);
  std::vector<char> data = read_whole(argv[rewrite ? 3 : 2]);
  int flags = rewrite ? O_WRONLY : O_WRONLY | O_CREAT | O_EXCL;
  std::size_t offset = 0;
  for (std::size_t at = 0; at < manifest.size();) {
    char* line = manifest.data() + at;
    char* end = static_cast<char*>(std::memchr(line, '\n', manifest.size() - at));
    if (end == nullptr) break;
    *end = '\0';
    char* tab = std::strchr(line, '\t');
    if (tab == nullptr) break;
    std::size_t length = std::strtoull(line, nullptr, 10);
    std::string name(tab + 1);
    if (offset + length > data.size()) {
      std::fprintf(stderr, "floor: %s runs past the end of the data\n", name.c_str());
      return 1;
    }
    struct stat status;
    if (checked && stat(name.c_str(), &status) != 0) die(name);
    int fd = open(name.c_str(), flags, 0666);
    if (fd < 0) die(name);
    write_all(fd, data.data() + offset, length, name);
    if (close(fd) != 0) die(name);
    offset += length;
    at = static_cast<std::size_t>(end - manifest.data()) + 1;
  }
  return 0;
}
