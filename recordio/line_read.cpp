#include <cstring>

#include "layer.hpp"

namespace recordio {

ReadResult line_read(int number, char* field, int width, int* stored_out, bool* cut_out) {
  begin_line_operation(number, true);
  check_pending_signal();
  UnitRecord& unit = g_layer.units[number];
  unit.writing = false;
  if (unit.end_of_file) {
    g_layer.busy = false;
    return ReadResult::EndOfFile;
  }

  Stream& stream = unit.stream;
  int stored = 0;
  bool any = false;  // a byte of this line has been taken
  bool cut = false;
  for (;;) {
    std::size_t available = unread(stream);
    if (available == 0) {
      available = refill(stream);
      if (available == 0) {
        if (int error = stream.read_error) {
          stream.read_error = 0;
          if (!report_source_failure(error, true)) fatal_report(error, "read");
          unit.end_of_file = true;
          g_layer.busy = false;
          return ReadResult::ReadError;
        }
        unit.end_of_file = true;
        break;
      }
    }
    const char* start = stream.buffer + stream.start;
    const char* line_end = static_cast<const char*>(std::memchr(start, '\n', available));
    std::size_t taken = line_end != nullptr ? static_cast<std::size_t>(line_end - start) : available;
    std::size_t room = static_cast<std::size_t>(width - stored);
    std::size_t copied = taken < room ? taken : room;
    if (taken > room) cut = true;
    std::memcpy(field + stored, start, copied);
    stored += static_cast<int>(copied);
    any = true;
    stream.start += line_end != nullptr ? taken + 1 : taken;
    if (line_end != nullptr) break;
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
  if (cut_out != nullptr) *cut_out = cut;
  end_operation();
  return ReadResult::Line;
}

}  // namespace recordio
