#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

#include "layer.hpp"

namespace recordio {
namespace {

// Trailing blanks go (byte 32 only); the text then ends at its first NUL.
void make_name_text(const char* field, int width, char* text) {
  int length = width;
  while (length > 0 && field[length - 1] == ' ') --length;
  const void* nul = std::memchr(field, '\0', static_cast<std::size_t>(length));
  if (nul != nullptr) length = static_cast<int>(static_cast<const char*>(nul) - field);
  std::memcpy(text, field, static_cast<std::size_t>(length));
  text[length] = '\0';
}

bool same_file_as_connected(const UnitRecord& unit, const char* name) {
  struct stat status;
  return stat(name, &status) == 0 && same_file(unit, status);
}

struct Opened {
  std::FILE* stream = nullptr;
  std::uint32_t directions = 0;
  bool writing = false;
};

// `missing` tells that the name was just found to designate nothing.
Opened open_attempts(const char* name, Status status, bool missing) {
  // The source is only ever read: a pipe or FIFO opened for reading and
  // writing would never see its end, and the file is never written.
  if (status == Status::Old) return {std::fopen(name, "r"), MAY_READ, false};
  if (!missing) {
    // An existing output file is rewritten in place and cut back at its close.
    if (std::FILE* f = std::fopen(name, "r+")) return {f, MAY_READ | MAY_WRITE, false};
    missing = errno == ENOENT;
  }
  if (missing) {
    // A missing file would fail the update and read-only attempts alike. It
    // is created exclusively, so that a file which turns up meanwhile is never
    // emptied unchecked; such a file takes the ordinary attempts below.
    if (std::FILE* f = std::fopen(name, "wx")) return {f, MAY_WRITE, true};
    if (errno != EEXIST) return {};
    if (std::FILE* f = std::fopen(name, "r+")) return {f, MAY_READ | MAY_WRITE, false};
  }
  if (std::FILE* f = std::fopen(name, "r")) return {f, MAY_READ, false};
  return {std::fopen(name, "w"), MAY_WRITE, true};
}

// Whether `name` designates the file connected to `unit`: 0 when it does not
// (`missing` set when it designates nothing), OUTPUT_IS_SOURCE when it does,
// or the system's error when its status cannot be read, since such a name
// cannot be cleared.
int check_not_connected_file(const UnitRecord& unit, const char* name, bool& missing) {
  struct stat status;
  missing = false;
  if (stat(name, &status) != 0) {
    missing = errno == ENOENT;
    return missing ? 0 : errno;
  }
  if (same_file(unit, status)) return OUTPUT_IS_SOURCE;
  return 0;
}

}  // namespace

int connect(int number, const char* name_field, int width, Status status, bool error_return) {
  if (!g_layer.started || g_layer.busy) layer_start();
  OperationState& op = g_layer.op;
  op.external = true;
  if (number < 0 || number >= UNIT_TABLE_SIZE) return fail(ILLEGAL_UNIT_NUMBER, "open", error_return);
  op.current_unit = number;
  UnitRecord& unit = g_layer.units[number];

  char* name = op.connect_name;
  make_name_text(name_field, width, name);
  op.connect_name_shown = true;

  if (unit.stream != nullptr) {
    if (same_file_as_connected(unit, name)) {
      op.connect_name_shown = false;
      return 0;
    }
    close(number, error_return);
    op.current_unit = number;
  }

  if (status == Status::Unknown) g_output_under_way = 1;

  unit.formatted = true;
  if (name[0] == '\0') return fail(NULL_FILE_NAME, "open", error_return);
  unit.end_of_file = false;
  unit.writing = false;
  unit.stream = nullptr;
  unit.directions = MAY_READ | MAY_WRITE;

  if (status == Status::Old && access(name, F_OK) != 0) return fail(errno, "open", error_return);

  // The source is never opened for output: rewriting it from its first byte
  // would destroy the lines not yet read.
  const UnitRecord& source = g_layer.units[SOURCE_UNIT];
  bool guard_source = status == Status::Unknown && number != SOURCE_UNIT && source.stream != nullptr;
  bool missing = false;
  if (guard_source) {
    if (int refused = check_not_connected_file(source, name, missing))
      return fail(refused, "open", error_return);
  }

  forget_name(unit);
  unit.name = strdup(name);
  if (unit.name == nullptr) return fail(OUT_OF_FREE_SPACE, "no space", error_return);

  Opened opened = open_attempts(name, status, missing);
  if (opened.stream == nullptr) {
    int error = errno;
    forget_name(unit);
    return fail(error, "open", error_return);
  }
  give_stream_buffer(number, opened.stream);
  unit.stream = opened.stream;
  unit.directions = opened.directions;
  unit.writing = opened.writing;
  unit.position = 0;

  struct stat identity;
  int fd = fileno(opened.stream);
  if (fstat(fd, &identity) != 0) {
    unit.seekable = false;
    return fail(CANT_STAT_FILE, "open", error_return);
  }
  unit.seekable = seekable_file(fd, identity);
  unit.length_at_connect = identity.st_size;
  // Checked again on the open file, before anything is written, in case the
  // name changed its meaning after the check above.
  if (guard_source && same_file(source, identity)) {
    std::fclose(opened.stream);
    unit.stream = nullptr;
    forget_name(unit);
    return fail(OUTPUT_IS_SOURCE, "open", error_return);
  }
  unit.serial = identity.st_ino;
  unit.device = identity.st_dev;
  unit.may_block = !S_ISREG(identity.st_mode) && !S_ISDIR(identity.st_mode) &&
                   !S_ISBLK(identity.st_mode);
  op.connect_name_shown = false;
  return 0;
}

}  // namespace recordio
