// The per-line floor: copies a source into one file line by line, finding
// each line end with memchr and gathering the lines in an output buffer, with
// no look at what the lines hold. What unitsplit spends beyond this on a
// source of one unit is its own per-line work.
//
//   line_copier SOURCE OUTPUT
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

constexpr std::size_t BUFFER_SIZE = 1 << 16;
char input[BUFFER_SIZE];
char output[BUFFER_SIZE];

[[noreturn]] void die(const char* what) {
  std::fprintf(stderr, "line_copier: %s: %s\n", what, std::strerror(errno));
  std::exit(1);
}

void write_all(int fd, const char* bytes, std::size_t length) {
  while (length > 0) {
    ssize_t n = write(fd, bytes, length);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) die("write");
    bytes += n;
    length -= static_cast<std::size_t>(n);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: line_copier SOURCE OUTPUT\n");
    return 2;
  }
  int in = open(argv[1], O_RDONLY);
  if (in < 0) die(argv[1]);
  int out = open(argv[2], O_WRONLY | O_CREAT | O_EXCL, 0666);
  if (out < 0) die(argv[2]);
  std::size_t held = 0;  // bytes of input not yet copied (a partial line)
  std::size_t filled = 0;
  for (;;) {
    ssize_t n = read(in, input + held, BUFFER_SIZE - held);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) die("read");
    std::size_t available = held + static_cast<std::size_t>(n);
    std::size_t at = 0;
    for (;;) {
      const char* end = static_cast<const char*>(std::memchr(input + at, '\n', available - at));
      // A line longer than the buffer goes out in pieces.
      if (end == nullptr && !(at == 0 && available == BUFFER_SIZE) && n != 0) break;
      std::size_t length = end != nullptr ? static_cast<std::size_t>(end - (input + at)) + 1 : available - at;
      if (length == 0) break;
      if (filled + length > BUFFER_SIZE) {
        write_all(out, output, filled);
        filled = 0;
      }
      if (length > BUFFER_SIZE) {
        write_all(out, input + at, length);
      } else {
        std::memcpy(output + filled, input + at, length);
        filled += length;
      }
      at += length;
      if (at == available) break;
    }
    held = available - at;
    std::memmove(input, input + at, held);
    if (n == 0) break;
  }
  write_all(out, output, filled);
  if (close(out) != 0) die("close");
  return 0;
}
