// The free-form scanner alone: reads a source into memory, then feeds it to
// the scanner in pieces of 1 MiB (or the size given) and prints the units
// and lines seen. Run it under callgrind for instructions per input byte
// (bench/free_scan_callgrind.sh does), or under time for throughput.
//
//   free_scan_bench SOURCE [PIECE_BYTES] [REPEATS]

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "free_form/scanner.hpp"

namespace {

class Counter : public splitter::free_form::EventSink {
 public:
  Counter() : EventSink(this) {}
  void on_unit_start(const splitter::free_form::UnitStart&) { ++units; }
  void on_end_missing(const splitter::free_form::MissingEnd&) { ++missing; }
  unsigned long units = 0;
  unsigned long missing = 0;
};

std::string read_source(const char* path) {
  int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    std::fprintf(stderr, "free_scan_bench: %s: %s\n", path, std::strerror(errno));
    std::exit(1);
  }
  std::string bytes;
  char buffer[1 << 16];
  for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) > 0;) bytes.append(buffer, static_cast<std::size_t>(n));
  close(fd);
  return bytes;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: free_scan_bench SOURCE [PIECE_BYTES] [REPEATS]\n");
    return 2;
  }
  std::string source = read_source(argv[1]);
  std::size_t piece = argc > 2 ? std::strtoul(argv[2], nullptr, 10) : std::size_t{1} << 20;
  long repeats = argc > 3 ? std::strtol(argv[3], nullptr, 10) : 1;
  if (piece == 0) piece = 1;
  for (long r = 0; r < repeats; ++r) {
    splitter::free_form::Scanner scanner;
    Counter counter;
    for (std::size_t at = 0; at < source.size(); at += piece)
      scanner.feed(source.data() + at, std::min(piece, source.size() - at), counter);
    scanner.finish(counter);
    if (r == 0)
      std::printf("%zu bytes, %llu lines, %lu units, %lu without END\n", source.size(),
                  static_cast<unsigned long long>(scanner.lines()), counter.units, counter.missing);
  }
  return 0;
}
