#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

#include "layer.hpp"

namespace recordio {

// A connection for reading only is reopened in update mode, neither creating
// nor emptying the file, and kept at its position; on a failure the unit is
// left without a stream. The name is opened again, so it must still
// designate the file connected: another file there (a source of the run
// linked in meanwhile) is not written, and the switch fails as the file
// connected, which could not be opened for writing, makes it fail.
bool switch_to_writing(UnitRecord& unit) {
  if (unit.directions & MAY_WRITE) {
    unit.writing = true;
    return true;
  }
  off_t position = unit.position;
  // Opened while the connection still holds the file, whose inode no new
  // file can take meanwhile; where no descriptor is left for that, after the
  // connection's is given back.
  int reopened = unit.name != nullptr ? open(unit.name, O_RDWR | O_CLOEXEC) : -1;
  int error = unit.name != nullptr ? errno : EBADF;
  ::close(unit.stream.fd);
  unit.connected = false;
  unit.stream.fd = -1;
  if (reopened < 0 && error == EMFILE) {
    reopened = open(unit.name, O_RDWR | O_CLOEXEC);
    error = errno;
  }
  struct stat status;
  if (reopened >= 0) {
    error = fstat(reopened, &status) != 0 ? errno : same_file(unit.identity, status) ? 0 : EACCES;
    if (error != 0) {
      ::close(reopened);
      reopened = -1;
    }
  }
  if (reopened < 0) {
    note_system_error(error);
    return false;
  }
  if (position > 0) lseek(reopened, position, SEEK_SET);
  open_stream(unit.stream, reopened, unit.stream.buffer, unit.stream.size, false);
  unit.connected = true;
  unit.directions = MAY_READ | MAY_WRITE;
  unit.writing = true;
  return true;
}

void line_write(int number, const char* field, int n) {
  begin_line_operation(number, false);
  UnitRecord& unit = g_layer.units[number];
  if (!unit.writing && !switch_to_writing(unit)) fatal_report(CANT_WRITE_FILE, "write start");

  // The record is assembled straight in the stream's buffer.
  Stream& stream = unit.stream;
  std::size_t length = static_cast<std::size_t>(n) + 1;
  if (length > stream.size - stream.end) {
    if (int error = flush(stream)) store_failed(unit, error);
  }
  if (length <= stream.size) {
    char* record = stream.buffer + stream.end;
    std::memcpy(record, field, static_cast<std::size_t>(n));
    record[n] = '\n';
    stream.end += length;
  } else {
    int error = put_bytes(stream, field, static_cast<std::size_t>(n));
    if (error == 0) error = put_bytes(stream, "\n", 1);
    if (error != 0) store_failed(unit, error);
  }
  unit.position += static_cast<off_t>(length);
  end_operation();
}

}  // namespace recordio
