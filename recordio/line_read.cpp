#include <cerrno>
#include <cstring>

#include "layer.hpp"
#include "stream_buffer.hpp"

namespace recordio {
namespace {

// Takes one byte through the stream, which refills its buffer; a pipe or a
// terminal is first waited on in a way that a signal interrupts.
int get_byte(UnitRecord& unit) {
  std::FILE* stream = unit.stream;
  if (unit.may_block && buffered_input(stream) == 0) wait_for_input(fileno(stream));
  errno = 0;
  int c = getc_unlocked(stream);
  if (c == EOF) {
    if (std::ferror(stream)) {
      int error = errno != 0 ? errno : EIO;
      std::clearerr(stream);
      fatal_report(error, "read");
    }
    unit.end_of_file = true;
  }
  return c;
}

}  // namespace

ReadResult line_read(int number, char* field, int width, int* stored_out) {
  begin_line_operation(number, true);
  check_pending_signal();
  UnitRecord& unit = g_layer.units[number];
  unit.writing = false;
  if (unit.end_of_file) {
    g_layer.busy = false;
    return ReadResult::EndOfFile;
  }

  std::FILE* stream = unit.stream;
  int stored = 0;
  bool any = false;  // a byte of this line has been taken
  for (;;) {
    std::size_t available = buffered_input(stream);
    if (available > 0) {
      const char* start = buffered_input_start(stream);
      const char* line_end = static_cast<const char*>(std::memchr(start, '\n', available));
      std::size_t taken = line_end != nullptr ? static_cast<std::size_t>(line_end - start) : available;
      std::size_t room = static_cast<std::size_t>(width - stored);
      std::size_t copied = taken < room ? taken : room;
      std::memcpy(field + stored, start, copied);
      stored += static_cast<int>(copied);
      any = true;
      consume_buffered_input(stream, line_end != nullptr ? taken + 1 : taken);
      if (line_end != nullptr) break;
      continue;
    }
    int c = get_byte(unit);
    if (c == EOF) break;
    any = true;
    if (c == '\n') break;
    if (stored < width) field[stored++] = static_cast<char>(c);
  }
  if (!any) {
    // Nothing before the end: the format stays recorded, as for a read that
    // meets the end in its transfer.
    g_layer.busy = false;
    return ReadResult::EndOfFile;
  }
  // A last line without a line end is delivered like every other line.
  std::memset(field + stored, ' ', static_cast<std::size_t>(width - stored));
  if (stored_out != nullptr) *stored_out = stored;
  end_operation();
  return ReadResult::Line;
}

}  // namespace recordio
