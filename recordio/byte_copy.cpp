// Bytes copied as they stand, for a source whose lines go over unchanged
// whatever their length: the source is read in windows of its buffer, bytes
// that left the buffer are read again from the file (or from the spill file
// that holds them for a source without positions), and the outputs take
// bytes rather than records. Each call records the state, and has the safe
// point, of the Line read or Line write it stands for.

#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "layer.hpp"

namespace recordio {
namespace {

[[noreturn]] void read_failure(int error) { fatal_report(error_or_eio(error), "read"); }

// Like the reads of a stream: the same call, the same waits. -1 for a
// failure that the operand form has reported.
ssize_t read_into(Stream& stream, char* into, std::size_t room) {
  if (stream.waits) wait_for_input(stream.fd);
  for (;;) {
    ssize_t n = stream.read_call(stream.fd, into, room);
    if (n >= 0) return n;
    if (errno == EINTR) continue;
    int error = error_or_eio(errno);
    if (!report_source_failure(error, true)) read_failure(error);
    return -1;
  }
}

}  // namespace

std::size_t window_capacity(int number) { return g_layer.units[number].stream.size; }

bool unit_seekable(int number) { return g_layer.units[number].seekable; }

ByteWindow read_bytes(int number, std::size_t keep) {
  begin_line_operation(number, true);
  check_pending_signal();
  UnitRecord& unit = g_layer.units[number];
  unit.writing = false;
  Stream& stream = unit.stream;
  if (keep > stream.end) keep = stream.end;
  if (keep > 0 && keep < stream.end) std::memmove(stream.buffer, stream.buffer + stream.end - keep, keep);
  stream.start = 0;
  stream.end = keep;
  ssize_t fresh = 0;
  if (!unit.end_of_file && keep < stream.size) {
    fresh = read_into(stream, stream.buffer + keep, stream.size - keep);
    if (fresh <= 0) unit.end_of_file = true;
  }
  bool failed = fresh < 0;
  if (failed) fresh = 0;
  stream.end += static_cast<std::size_t>(fresh);
  end_operation();
  return {stream.buffer, stream.end, static_cast<std::size_t>(fresh), failed};
}

bool reread_bytes(int number, std::uint64_t offset, char* into, std::size_t count) {
  begin_line_operation(number, true);
  check_pending_signal();
  const UnitRecord& unit = g_layer.units[number];
  while (count > 0) {
    ssize_t n = pread(unit.stream.fd, into, count, unit.start_offset + static_cast<off_t>(offset));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // The file shrank under the run when nothing is left: the bytes it
      // held are gone. A source's failure is the source's, as in its reads.
      int error = n == 0 ? EIO : error_or_eio(errno);
      if (unit.protected_file && report_source_failure(error, true)) {
        end_operation();
        return false;
      }
      read_failure(error);
    }
    into += n;
    offset += static_cast<std::uint64_t>(n);
    count -= static_cast<std::size_t>(n);
  }
  end_operation();
  return true;
}

namespace {

void hand_over(int number, const char* bytes, std::size_t count, bool last) {
  begin_line_operation(number, false);
  UnitRecord& unit = g_layer.units[number];
  if (!unit.writing && !switch_to_writing(unit)) fatal_report(CANT_WRITE_FILE, "write start");
  Stream& stream = unit.stream;
  if (int error = last ? lend_bytes(stream, bytes, count) : put_bytes(stream, bytes, count))
    store_failed(unit, error);
  unit.position += static_cast<off_t>(count);
  end_operation();
}

}  // namespace

void write_bytes(int number, const char* bytes, std::size_t count) { hand_over(number, bytes, count, false); }

void begin_writing(int number) {
  UnitRecord& unit = g_layer.units[number];
  if (unit.writing) return;
  if ((unit.directions & MAY_WRITE) != 0) {
    unit.writing = true;
    return;
  }
  // Reopened for writing, and its failure reported, as a write does it.
  hand_over(number, "", 0, false);
}

void write_last_bytes(int number, const char* bytes, std::size_t count) { hand_over(number, bytes, count, true); }

void note_line_read(int number, bool at_end) {
  begin_line_operation(number, true);
  if (at_end)
    g_layer.busy = false;
  else
    end_operation();
}

bool names_file_of(int number, const char* name) {
  const UnitRecord& unit = g_layer.units[number];
  struct stat status;
  return unit.connected && stat(name, &status) == 0 && same_file(unit.identity, status);
}

}  // namespace recordio
