#include <sys/stat.h>
#include <unistd.h>

#include "layer.hpp"

namespace recordio {

void attach_stream(int number, std::FILE* stream, bool writing) {
  UnitRecord& unit = g_layer.units[number];
  unit.stream = stream;
  unit.name = nullptr;
  unit.formatted = true;
  unit.directions = 0;
  unit.writing = writing;
  unit.end_of_file = false;
  unit.store_error = 0;
  unit.seekable = seekable_stream(stream);
}

bool seekable_stream(std::FILE* stream) {
  struct stat status;
  int fd = fileno(stream);
  if (fd < 0 || fstat(fd, &status) != 0) return false;
  return seekable_file(fd, status);
}

bool seekable_file(int fd, const struct stat& status) {
  if (S_ISREG(status.st_mode)) return true;
  if (S_ISDIR(status.st_mode)) return status.st_nlink > 0;
  if (S_ISBLK(status.st_mode)) return true;
  if (S_ISCHR(status.st_mode)) return isatty(fd) == 0;
  return false;
}

void give_stream_buffer(int unit, std::FILE* stream) {
  if (unit == SOURCE_UNIT) std::setvbuf(stream, g_layer.buffers.source, _IOFBF, STREAM_BUFFER_SIZE);
  if (unit == OUTPUT_UNIT) std::setvbuf(stream, g_layer.buffers.output, _IOFBF, STREAM_BUFFER_SIZE);
}

void layer_start() {
  if (g_layer.busy) fatal_report(IO_RECURSION, "I/O recursion");
  g_layer.started = true;
  g_layer.busy = false;
  attach_stream(ERROR_UNIT, stderr, true);
  attach_stream(INPUT_UNIT, stdin, false);
  attach_stream(PRINT_UNIT, stdout, true);
  // Byte by byte, so that what follows the value's line stays unread in a
  // pipe or a file shared with the caller.
  std::setvbuf(stdin, nullptr, _IONBF, 0);
  // A terminal keeps its line buffering, so each echo line shows at once.
  if (!isatty(STDOUT_FILENO)) std::setvbuf(stdout, g_layer.buffers.print, _IOFBF, STREAM_BUFFER_SIZE);
}

}  // namespace recordio
