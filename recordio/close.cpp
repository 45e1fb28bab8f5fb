#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "layer.hpp"

namespace recordio {

int truncation_step(UnitRecord& unit, bool error_return) {
  // Moving to the end hands the buffered bytes over; when that fails they
  // are lost, so the failure is noted here for the close to report.
  if (int error = flush(unit.stream)) note_store_error(unit, error);
  // A standard unit has nothing to cut. Its descriptor may be shared with
  // the caller, who writes on after the run: it is left at the end of the
  // file, past whatever the caller had there, as moving to the end leaves it.
  if (unit.name == nullptr) {
    if (unit.seekable) lseek(unit.stream.fd, 0, SEEK_END);
    return 0;
  }
  // Nor has a file made or emptied by this connection (it holds exactly
  // what was written), nor a regular file whose old content was overwritten
  // to its last byte.
  if (!unit.seekable || unit.directions == MAY_WRITE) return 0;
  off_t written = unit.position;
  if (unit.store_error != 0) {
    // A failed store took other bytes than were handed over: some of a
    // failed piece, none of the held ones. The bytes written end where the
    // file's offset stands, every output being written in order from its
    // start; cut at the position, old content would stand in the place of
    // lost bytes, or stored ones would be cut off.
    off_t stored = lseek(unit.stream.fd, 0, SEEK_CUR);
    if (stored >= 0) written = stored;
  }
  if (unit.regular && written >= unit.length_at_connect) return 0;
  // Decided by the position against the file's own end: a device reports no
  // length in its status. A file without positions has no end to cut to,
  // but any other failed query must not pass for a file that needs no cut.
  off_t end = lseek(unit.stream.fd, 0, SEEK_END);
  if (end < 0 && errno == ESPIPE) return 0;
  if (end < 0) {
    note_system_error(errno);
    return fail(TRUNCATION_FAILED, "endfile", error_return);
  }
  if (written >= end) return 0;
  if (ftruncate(unit.stream.fd, written) != 0) {
    note_system_error(errno);
    return fail(TRUNCATION_FAILED, "endfile", error_return);
  }
  return 0;
}

int close(int number, bool error_return) {
  if (g_layer.busy) fatal_report(IO_RECURSION, "I/O recursion");
  if (number < 0 || number >= UNIT_TABLE_SIZE) return 0;
  UnitRecord& unit = g_layer.units[number];
  if (!unit.connected) {
    unit.end_of_file = false;
    forget_name(unit);
    return 0;
  }

  if (unit.writing) truncation_step(unit, error_return);
  int store_error = 0;
  // A unit without a name (a standard unit, or a source on standard input)
  // keeps its descriptor open.
  if (unit.name != nullptr) {
    // Only a unit that could be written can have lost bytes.
    bool may_write = (unit.directions & MAY_WRITE) != 0;
    errno = 0;
    if (::close(unit.stream.fd) != 0 && may_write) note_store_error(unit, errno);
    store_error = unit.store_error;
  }
  unit.connected = false;
  unit.stream.fd = -1;
  unit.end_of_file = false;
  unit.protected_file = false;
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
  // The spill file holds lines that now go to no file: closed first, it
  // gives back its room to the output that still takes its last bytes.
  close(SPILL_UNIT, true);
  for (int number = 0; number < UNIT_TABLE_SIZE; ++number) close(number, true);
}

}  // namespace recordio
