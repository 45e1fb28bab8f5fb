// Fuzzes the line read: the input bytes are the source file. Every line is
// delivered, cut or padded to 92 bytes, a last line without a line end
// included, and then the end of the file, again and again; any difference
// traps.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "layer.hpp"
#include "memory_file.hpp"
#include "recordio.hpp"

namespace {

constexpr int WIDTH = 92;

void check(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "line read: %s\n", what);
    __builtin_trap();
  }
}

// The lines of the input as the fields must hold them.
std::vector<std::string> expected_lines(const std::vector<char>& input) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < input.size()) {
    std::size_t end = start;
    while (end < input.size() && input[end] != '\n') ++end;
    std::string line(input.data() + start, end - start);
    if (line.size() > static_cast<std::size_t>(WIDTH)) line.resize(WIDTH);
    line.resize(WIDTH, ' ');
    lines.push_back(line);
    start = end + 1;
  }
  return lines;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using recordio::g_layer;
  using recordio::SOURCE_UNIT;
  if (!g_layer.started) recordio::layer_start();

  std::vector<char> input(data, data + size);
  int fd = memory_file(input.data(), input.size());
  if (fd < 0) return 0;

  // A buffer of 1 to 256 bytes, chosen by the input, so that lines run across
  // refills at every place.
  static char buffer[256];
  std::size_t buffer_size = size > 0 ? 1 + static_cast<std::uint8_t>(input[0]) : sizeof buffer;
  recordio::attach_descriptor(SOURCE_UNIT, fd, buffer, buffer_size, false);
  g_layer.busy = false;

  std::vector<std::string> expected = expected_lines(input);
  std::size_t line_ends = 0;
  for (char c : input) line_ends += c == '\n';
  check(expected.size() == line_ends + (size > 0 && input.back() != '\n' ? 1 : 0),
        "the model miscounts the lines");

  // Exactly the width, so that a write past the field is caught.
  char* field = new char[WIDTH];
  std::size_t delivered = 0;
  for (;;) {
    std::memset(field, '#', WIDTH);
    if (recordio::line_read(SOURCE_UNIT, field, WIDTH) == recordio::ReadResult::EndOfFile) break;
    check(!g_layer.busy, "the busy mark is left set after a line");
    check(delivered < expected.size(), "more lines than the input holds");
    check(std::string(field, WIDTH) == expected[delivered], "a field differs from its line");
    ++delivered;
  }
  check(!g_layer.busy, "the busy mark is left set at the end");
  check(delivered == expected.size(), "fewer lines than the input holds");
  for (int again = 0; again < 2; ++again)
    check(recordio::line_read(SOURCE_UNIT, field, WIDTH) == recordio::ReadResult::EndOfFile,
          "a read after the end delivers a line");

  delete[] field;
  close(fd);
  g_layer.units[SOURCE_UNIT] = recordio::UnitRecord{};
  return 0;
}
