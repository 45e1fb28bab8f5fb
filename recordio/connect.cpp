#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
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

// A source name is resolved against the directory the run was started in,
// which need not be the current directory any more.
int source_exists(const char* name) {
  int directory = g_layer.source_directory;
  return directory == AT_FDCWD ? access(name, F_OK) : faccessat(directory, name, F_OK, 0);
}

std::FILE* open_source(const char* name) {
  int directory = g_layer.source_directory;
  if (directory == AT_FDCWD) return std::fopen(name, "r");
  int fd = openat(directory, name, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return nullptr;
  std::FILE* stream = fdopen(fd, "r");
  if (stream == nullptr) {
    int error = errno;
    ::close(fd);
    errno = error;
  }
  return stream;
}

bool is_protected(const struct stat& status) {
  for (std::size_t i = 0; i < g_layer.protected_count; ++i) {
    const FileIdentity& identity = g_layer.protected_files[i];
    if (status.st_dev == identity.device && status.st_ino == identity.serial) return true;
  }
  return false;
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
  if (status == Status::Old) return {open_source(name), MAY_READ, false};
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

// Whether `name` designates the connected source or another source of the
// run: 0 when it does not (`missing` set when it designates nothing),
// OUTPUT_IS_SOURCE when it does, or the system's error when its status
// cannot be read, since such a name cannot be cleared.
int check_not_a_source(const UnitRecord& source, const char* name, bool& missing) {
  struct stat status;
  missing = false;
  if (stat(name, &status) != 0) {
    missing = errno == ENOENT;
    return missing ? 0 : errno;
  }
  if ((source.stream != nullptr && same_file(source, status)) || is_protected(status)) return OUTPUT_IS_SOURCE;
  return 0;
}

int connect_text(int number, Status status, bool error_return);

// The steps of a Connect up to its name text; `make_text` writes the name
// text into the operation state.
template <typename MakeText>
int begin_connect(int number, Status status, bool error_return, MakeText make_text) {
  if (!g_layer.started || g_layer.busy) layer_start();
  OperationState& op = g_layer.op;
  op.external = true;
  if (number < 0 || number >= UNIT_TABLE_SIZE) return fail(ILLEGAL_UNIT_NUMBER, "open", error_return);
  op.current_unit = number;
  make_text(op.connect_name);
  op.connect_name_shown = true;
  return connect_text(number, status, error_return);
}

int connect_text(int number, Status status, bool error_return) {
  OperationState& op = g_layer.op;
  UnitRecord& unit = g_layer.units[number];
  char* name = op.connect_name;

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

  if (status == Status::Old && source_exists(name) != 0) return fail(errno, "open", error_return);

  // No source of the run is ever opened for output: rewriting the one being
  // read would destroy the lines not yet read, and a later one would be lost
  // before its turn.
  const UnitRecord& source = g_layer.units[SOURCE_UNIT];
  bool guard_source = status == Status::Unknown && number != SOURCE_UNIT &&
                      (source.stream != nullptr || g_layer.protected_count != 0);
  bool missing = false;
  if (guard_source) {
    if (int refused = check_not_a_source(source, name, missing)) return fail(refused, "open", error_return);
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
  if (guard_source && ((source.stream != nullptr && same_file(source, identity)) || is_protected(identity))) {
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

}  // namespace

int connect(int number, const char* name_field, int width, Status status, bool error_return) {
  return begin_connect(number, status, error_return,
                       [&](char* text) { make_name_text(name_field, width, text); });
}

int connect_name(int number, const char* name, int length, Status status, bool error_return) {
  return begin_connect(number, status, error_return, [&](char* text) {
    std::size_t kept = length < chars::NAME_WIDTH ? static_cast<std::size_t>(length) : chars::NAME_WIDTH;
    std::memcpy(text, name, kept);
    text[kept] = '\0';
  });
}

void connect_standard_input(int number) {
  if (!g_layer.started || g_layer.busy) layer_start();
  OperationState& op = g_layer.op;
  op.external = true;
  op.current_unit = number;
  op.connect_name_shown = false;
  UnitRecord& unit = g_layer.units[number];
  if (unit.stream != nullptr) close(number, false);
  attach_stream(number, stdin, false);
  unit.directions = MAY_READ;
  // A terminal can give a second source after the end of the first, as it
  // does to every program that reads it twice.
  std::clearerr(stdin);
  // Its identity, like a named source's, keeps the outputs off the file that
  // standard input may be.
  struct stat status;
  bool known = fstat(STDIN_FILENO, &status) == 0;
  unit.device = known ? status.st_dev : 0;
  unit.serial = known ? status.st_ino : 0;
  unit.may_block = !known || (!S_ISREG(status.st_mode) && !S_ISDIR(status.st_mode) && !S_ISBLK(status.st_mode));
  // Standard input is read a byte at a time while it may hold the source
  // name; as the source itself it is read in blocks like any source. Nothing
  // has been read from it yet the first time, which a buffer needs.
  if (!g_layer.standard_input_buffered) {
    give_stream_buffer(SOURCE_UNIT, stdin);
    g_layer.standard_input_buffered = true;
  }
}

void set_source_directory(int directory_fd) { g_layer.source_directory = directory_fd; }

void protect_file(dev_t device, ino_t serial) {
  // Kept until the process ends, like every name copy of the layer.
  std::size_t count = g_layer.protected_count;
  void* grown = std::realloc(g_layer.protected_files, (count + 1) * sizeof(FileIdentity));
  if (grown == nullptr) fatal_report(OUT_OF_FREE_SPACE, "no space");
  g_layer.protected_files = static_cast<FileIdentity*>(grown);
  g_layer.protected_files[count] = {device, serial};
  g_layer.protected_count = count + 1;
}

}  // namespace recordio
