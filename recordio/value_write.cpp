#include <cerrno>
#include <cstring>

#include "layer.hpp"

namespace recordio {

// One echo line: a blank, the whole field with its trailing blanks, a line end.
void value_write(int number, const char* field, int width) {
  begin_operation(number, LIST_FORMAT, LIST_FORMAT_LENGTH, false);
  g_layer.record_position = 0;
  char* record = g_layer.record_buffer;
  record[0] = ' ';
  std::memcpy(record + 1, field, static_cast<std::size_t>(width));
  g_layer.busy = false;
  record[width + 1] = '\n';
  std::size_t length = static_cast<std::size_t>(width) + 2;
  UnitRecord& unit = g_layer.units[number];
  errno = 0;
  // A failure is kept for the normal end, which must not report success.
  if (fwrite_unlocked(record, 1, length, unit.stream) != length) note_store_error(unit, errno);
  g_layer.record_position = 0;
}

}  // namespace recordio
