#include <cerrno>
#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

#include "layer.hpp"

namespace recordio {

int truncation_step(UnitRecord& unit, bool error_return) {
  std::FILE* stream = unit.stream;
  if (unit.name == nullptr) {
    // A standard unit: moving to the end hands its buffered bytes over.
    fseeko(stream, 0, SEEK_END);
    return 0;
  }
  off_t written = unit.position;
  // When this flush fails the stream drops its buffer, so the failure is
  // noted here: the close that follows may well report success.
  errno = 0;
  if (std::fflush(stream) != 0 || std::ferror(stream)) note_store_error(unit, errno);
  // A file made or emptied by this connection has nothing to cut, nor has one
  // whose old content was overwritten to its last byte.
  if (!unit.seekable || unit.directions == MAY_WRITE || written >= unit.length_at_connect) return 0;
  // The length comes from the file itself: a failed move to its end must not
  // pass for a file that needs no cut.
  struct stat status;
  if (fstat(fileno(stream), &status) != 0)
    return fail(TRUNCATION_FAILED, "endfile", error_return);
  if (written >= status.st_size) return 0;
  int cut = ftruncate(fileno(stream), written);
  fseeko(stream, written, SEEK_SET);
  if (cut != 0) return fail(TRUNCATION_FAILED, "endfile", error_return);
  return 0;
}

int close(int number, bool error_return) {
  if (g_layer.busy) fatal_report(IO_RECURSION, "I/O recursion");
  if (number < 0 || number >= UNIT_TABLE_SIZE) return 0;
  UnitRecord& unit = g_layer.units[number];
  if (unit.stream == nullptr) {
    unit.end_of_file = false;
    forget_name(unit);
    return 0;
  }

  if (unit.writing) truncation_step(unit, error_return);
  int store_error = 0;
  if (unit.name != nullptr) {
    // Only a unit that could be written can have lost bytes.
    bool may_write = (unit.directions & MAY_WRITE) != 0;
    if (may_write && std::ferror(unit.stream)) note_store_error(unit, EIO);
    errno = 0;
    if (std::fclose(unit.stream) != 0 && may_write) note_store_error(unit, errno);
    store_error = unit.store_error;
  }
  unit.stream = nullptr;
  unit.end_of_file = false;
  forget_name(unit);
  unit.store_error = 0;
  // A file that lost bytes must not pass for complete; the unit is already
  // closed, so the ending does not touch it again.
  if (store_error != 0 && !error_return) fatal_report(store_error, "write");
  return 0;
}

void end_of_run_closing() {
  if (!g_layer.started) return;
  g_layer.busy = false;
  if (g_layer.closing_done) return;
  g_layer.closing_done = true;
  for (int number = 0; number < UNIT_TABLE_SIZE; ++number) close(number, true);
}

}  // namespace recordio
