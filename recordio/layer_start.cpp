// The start of the record layer: the standard units attached to the
// process's standard descriptors.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "layer.hpp"

namespace recordio {
namespace {

// A standard descriptor closed when the run starts stays closed for the run:
// a placeholder on which every read and write fails with EBADF takes its
// number, so that no file the run opens is ever taken for it.
// Standard descriptors are taken in order, so the lowest free number a
// placeholder gets is the one that is closed.
void hold_if_closed(int fd) {
  struct stat status;
  if (fstat(fd, &status) == 0 || errno != EBADF) return;
  int placeholder = open("/", O_PATH | O_CLOEXEC);
  if (placeholder >= 0 && placeholder != fd) ::close(placeholder);
}

}  // namespace

FileKind attach_descriptor(int number, int fd, char* buffer, std::size_t size, bool writing) {
  UnitRecord& unit = g_layer.units[number];
  struct stat status;
  bool known = fstat(fd, &status) == 0;
  FileKind kind;
  if (known) kind = kind_of(fd, status);
  open_stream(unit.stream, fd, buffer, size, writing ? kind.waits_writing : kind.waits_reading);
  unit.connected = true;
  unit.name = nullptr;
  unit.formatted = true;
  unit.directions = 0;
  unit.writing = writing;
  unit.end_of_file = false;
  unit.store_error = 0;
  unit.protected_file = false;
  unit.position = 0;
  unit.start_offset = 0;
  unit.seekable = kind.seekable;
  unit.regular = kind.regular;
  if (known) unit.identity = {status.st_dev, status.st_ino};
  return kind;
}

void layer_start() {
  if (g_layer.busy) fatal_report(IO_RECURSION, "I/O recursion");
  g_layer.started = true;
  g_layer.busy = false;
  StreamBuffers& buffers = g_layer.buffers;
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) hold_if_closed(fd);
  // Standard error is written at once, a piece at a time.
  g_layer.error_terminal = attach_descriptor(ERROR_UNIT, STDERR_FILENO, nullptr, 0, true).terminal;
  // One byte at a time, so that what follows the value's line stays unread
  // in a pipe or a file shared with the caller; the value read itself is
  // the one wait on standard input, and a signal then ends the run at once.
  attach_descriptor(INPUT_UNIT, STDIN_FILENO, buffers.input, sizeof buffers.input, false);
  g_layer.units[INPUT_UNIT].stream.waits = false;
  FileKind print = attach_descriptor(PRINT_UNIT, STDOUT_FILENO, buffers.print, sizeof buffers.print, true);
  // A terminal shows each echo line at once.
  g_layer.units[PRINT_UNIT].stream.line_buffered = print.terminal;
  g_layer.print_terminal = print.terminal;
}

}  // namespace recordio

