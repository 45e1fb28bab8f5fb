// The spill file: an unnamed temporary file in the output directory that
// holds the bytes of a source without positions while it is not yet known
// which output they belong to. It has no name, so nothing is left behind
// whatever ends the run; its unit carries the directory's name, which a
// report then shows.

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "layer.hpp"

namespace recordio {
namespace {

// Where O_TMPFILE is not supported, a file made with a name that is
// unlinked at once.
int open_unnamed_file() {
  int fd = open(".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (fd >= 0 || (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL)) return fd;
  char name[] = ".unitsplit-spill-XXXXXX";
  fd = mkostemp(name, O_CLOEXEC);
  if (fd >= 0) unlink(name);
  return fd;
}

}  // namespace

namespace {

// The operation state of the spill file's opening, so that a failure reads
// as an output file's failure to open.
void begin_spill_open(int number, const char* directory_name) {
  if (!g_layer.started) layer_start();
  if (g_layer.busy) fatal_report(IO_RECURSION, "I/O recursion");
  OperationState& op = g_layer.op;
  op.external = true;
  op.current_unit = number;
  std::size_t length = std::strlen(directory_name);
  if (length > static_cast<std::size_t>(MAX_NAME_TEXT)) length = MAX_NAME_TEXT;
  std::memcpy(op.connect_name, directory_name, length);
  op.connect_name[length] = '\0';
  op.connect_name_shown = true;
}

}  // namespace

int spill_open(int number, const char* directory_name, bool defer) {
  const OperationState before = g_layer.op;
  begin_spill_open(number, directory_name);
  int fd = open_unnamed_file();
  if (fd < 0) {
    int error = error_or_eio(errno);
    if (!defer) fatal_report(error, "open");
    g_layer.op = before;
    return error;
  }
  attach_descriptor(number, fd, nullptr, 0, false);
  // With a name the unit closes its descriptor, as any file it opened.
  OperationState& op = g_layer.op;
  UnitRecord& unit = g_layer.units[number];
  char* copy = g_layer.names[number];
  std::memcpy(copy, op.connect_name, std::strlen(op.connect_name) + 1);
  unit.name = copy;
  unit.directions = MAY_READ | MAY_WRITE;
  op.connect_name_shown = false;
  return 0;
}

int spill_write(int number, std::uint64_t offset, const char* bytes, std::size_t count, bool defer) {
  const OperationState before = g_layer.op;
  begin_line_operation(number, false);
  const UnitRecord& unit = g_layer.units[number];
  while (count > 0) {
    ssize_t n = pwrite(unit.stream.fd, bytes, count, static_cast<off_t>(offset));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      int error = error_or_eio(n < 0 ? errno : 0);
      if (!defer) fatal_report(error, "write");
      end_operation();
      g_layer.op = before;
      return error;
    }
    bytes += n;
    offset += static_cast<std::uint64_t>(n);
    count -= static_cast<std::size_t>(n);
  }
  end_operation();
  return 0;
}

void spill_discard(int number) {
  // Room given back where the system can; nothing depends on it, so a
  // failure is passed over.
  int ignored = ftruncate(g_layer.units[number].stream.fd, 0);
  (void)ignored;
}

void spill_report(int number, const char* directory_name, int error, bool at_open) {
  if (at_open) {
    begin_spill_open(number, directory_name);
    fatal_report(error, "open");
  }
  begin_line_operation(number, false);
  fatal_report(error, "write");
}

}  // namespace recordio
