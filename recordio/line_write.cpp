#include <cerrno>
#include <cstring>

#include "layer.hpp"
#include "stream_buffer.hpp"

namespace recordio {
namespace {

// A connection for reading only is reopened in update mode, neither creating
// nor emptying the file, and kept at its position.
bool switch_to_writing(int number, UnitRecord& unit) {
  if (unit.directions & MAY_WRITE) {
    unit.writing = true;
    return true;
  }
  off_t position = ftello(unit.stream);
  std::fclose(unit.stream);
  unit.stream = nullptr;
  std::FILE* reopened = unit.name != nullptr ? std::fopen(unit.name, "r+") : nullptr;
  if (reopened == nullptr) return false;
  give_stream_buffer(number, reopened);
  fseeko(reopened, position, SEEK_SET);
  unit.position = position;
  unit.stream = reopened;
  unit.directions = MAY_READ | MAY_WRITE;
  unit.writing = true;
  return true;
}

}  // namespace

void line_write(int number, const char* field, int n) {
  begin_line_operation(number, false);
  g_layer.record_position = 0;
  UnitRecord& unit = g_layer.units[number];
  if (!unit.writing && !switch_to_writing(number, unit)) fatal_report(CANT_WRITE_FILE, "write start");

  char* record = g_layer.record_buffer;
  std::memcpy(record, field, static_cast<std::size_t>(n));
  record[n] = '\n';
  std::size_t length = static_cast<std::size_t>(n) + 1;
  if (!put_buffered(unit.stream, record, length)) {
    errno = 0;
    if (fwrite_unlocked(record, 1, length, unit.stream) != length) fatal_report(errno != 0 ? errno : EIO, "write");
  }
  unit.position += static_cast<off_t>(length);
  g_layer.record_position = 0;
  end_operation();
}

}  // namespace recordio
