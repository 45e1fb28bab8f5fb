#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <bit>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <iterator>

#include "chars.hpp"
#include "layer.hpp"

namespace recordio {
namespace {

constexpr mode_t NEW_FILE_MODE = 0666;

// Trailing blanks go (byte 32 only); the text then ends at its first NUL.
int name_length_in_field(const char* field, int width) {
  int length = chars::LENOCC(field, width);
  const void* nul = std::memchr(field, '\0', static_cast<std::size_t>(length));
  if (nul != nullptr) length = static_cast<int>(static_cast<const char*>(nul) - field);
  return length;
}

bool designates_connected_file(const UnitRecord& unit, const char* name) {
  struct stat status;
  return stat(name, &status) == 0 && same_file(unit.identity, status);
}

// Why an output may not be the file of this status: a connected source, a
// file protected for the whole run, or a FIFO, which would swallow the unit
// or keep the run waiting. 0 when it may.
int refusal(const struct stat& status) {
  for (std::size_t word = 0; word < std::size(g_layer.source_units); ++word)
    for (std::uint64_t units = g_layer.source_units[word]; units != 0; units &= units - 1) {
      const UnitRecord& unit = g_layer.units[64 * word + static_cast<std::size_t>(std::countr_zero(units))];
      if (unit.connected && unit.protected_file && same_file(unit.identity, status)) return OUTPUT_IS_SOURCE;
    }
  for (std::size_t i = 0; i < g_layer.protected_count; ++i)
    if (same_file(g_layer.protected_files[i], status)) return OUTPUT_IS_SOURCE;
  if (S_ISFIFO(status.st_mode)) return OUTPUT_IS_FIFO;
  return 0;
}

struct Opened {
  int fd = -1;
  int error = 0;  // the errno of the last attempt, or a refusal code
  std::uint32_t directions = 0;
  bool writing = false;
  bool created = false;  // made by this connection: nothing to check or cut
};

Opened opened(int fd, std::uint32_t directions, bool writing) {
  Opened result;
  result.fd = fd;
  result.error = fd < 0 ? errno : 0;
  result.directions = directions;
  result.writing = writing;
  return result;
}

// The source is only ever read: a pipe or FIFO opened for reading and writing
// would never see its end, and the file is never written.
Opened open_source(const char* name) {
  int directory = g_layer.source_directory;
  return opened(openat(directory, name, O_RDONLY | O_CLOEXEC), MAY_READ, false);
}

Opened failure(int error) {
  Opened failed;
  failed.error = error;
  return failed;
}

Opened create_exclusively(const char* name) {
  Opened made = opened(open(name, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, NEW_FILE_MODE), MAY_WRITE, true);
  made.created = made.fd >= 0;
  if (made.created) g_layer.outputs_found = false;
  return made;
}

// An open of an existing output that does not wait on a FIFO that took the
// name after the check by name: one without a reader refuses a writer at
// once, and is refused as any FIFO is. A file that another process holds a
// lease on refuses it too, its holder being told to give the lease up: the
// open is tried again every few milliseconds until it is given up or broken,
// and a handled signal ends the run meanwhile, which a waiting open would
// not let it do.
Opened open_without_waiting(const char* name, int flags, std::uint32_t directions, bool writing) {
  for (;;) {
    Opened attempt = opened(open(name, flags | O_NONBLOCK | O_CLOEXEC, NEW_FILE_MODE), directions, writing);
    if (attempt.fd >= 0 || (attempt.error != ENXIO && attempt.error != EWOULDBLOCK)) return attempt;
    struct stat status;
    if (stat(name, &status) == 0 && S_ISFIFO(status.st_mode)) {
      attempt.error = OUTPUT_IS_FIFO;
      return attempt;
    }
    if (attempt.error != EWOULDBLOCK) return attempt;
    pause_briefly();
  }
}

// A missing output file is created exclusively: when that succeeds the name
// designated nothing, so no existing file was opened and none needs checking.
// An existing name is checked before any attempt opens it, then rewritten in
// place (update mode), connected for reading only when it may not be written
// (the first write then refuses it), or emptied when it may only be written.
// Once a name has been found to exist, the next one is looked up first, as a
// run over its own earlier outputs finds every one of them.
//
// The opens that could wait on a FIFO that took the name after the check by
// name do not wait; the open file is checked before anything is written.
Opened open_output(const char* name) {
  bool create_first = !g_layer.outputs_found;
  if (create_first) {
    Opened made = create_exclusively(name);
    if (made.fd >= 0 || made.error != EEXIST) return made;
  }
  struct stat status;
  if (stat(name, &status) != 0) {
    if (errno != ENOENT) return failure(errno);
    if (!create_first) {
      Opened made = create_exclusively(name);
      if (made.fd >= 0 || made.error != EEXIST) return made;
    }
    // A symbolic link to nothing: its target is made; a file that turns up
    // there meanwhile is emptied once it has passed the check.
    return open_without_waiting(name, O_WRONLY | O_CREAT, MAY_WRITE, true);
  }
  g_layer.outputs_found = true;
  if (int refused = refusal(status)) return failure(refused);
  Opened update = open_without_waiting(name, O_RDWR, MAY_READ | MAY_WRITE, false);
  if (update.fd >= 0 || update.error == OUTPUT_IS_FIFO) return update;
  Opened read_only = open_without_waiting(name, O_RDONLY, MAY_READ, false);
  if (read_only.fd >= 0 || read_only.error == OUTPUT_IS_FIFO) return read_only;
  return open_without_waiting(name, O_WRONLY | O_CREAT, MAY_WRITE, true);
}

// An existing output once the open file has passed the check, which every
// open of one makes so as not to wait: one opened for writing alone is
// emptied now (emptied by its open, a file that the name came to designate
// after the check by name would have been lost before it could be refused),
// and one that is no regular file is made to wait again, as writes to a
// device or a terminal do. The errno of a failure, or 0.
int settle_output(int fd, std::uint32_t directions, struct stat& identity) {
  if (!S_ISREG(identity.st_mode)) {
    int flags = fcntl(fd, F_GETFL);
    if (flags < 0 || ((flags & O_NONBLOCK) != 0 && fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0)) return errno;
    return 0;
  }
  if (directions == MAY_WRITE && identity.st_size != 0) {
    if (ftruncate(fd, 0) != 0) return errno;
    identity.st_size = 0;
  }
  return 0;
}

void take_stream(int number, const Opened& file, Role role) {
  UnitRecord& unit = g_layer.units[number];
  StreamBuffers& buffers = g_layer.buffers;
  if (role == Role::Source)
    open_stream(unit.stream, file.fd, buffers.source, sizeof buffers.source, false);
  else
    open_stream(unit.stream, file.fd, buffers.output, sizeof buffers.output, false);
  unit.connected = true;
  unit.directions = file.directions;
  unit.writing = file.writing;
  unit.position = 0;
  unit.start_offset = 0;
  unit.store_error = 0;
  unit.protected_file = role == Role::Source;
  if (unit.protected_file) note_source_unit(number);
}

int connect_unit(const ConnectRequest& request) {
  if (!g_layer.started || g_layer.busy) layer_start();
  OperationState& op = g_layer.op;
  op.external = true;
  const int number = request.unit;
  const bool error_return = request.error_return;
  if (number < 0 || number >= UNIT_TABLE_SIZE) return fail(ILLEGAL_UNIT_NUMBER, "open", error_return);
  op.current_unit = number;
  UnitRecord& unit = g_layer.units[number];

  char* name = op.connect_name;
  int given = request.name_field ? name_length_in_field(request.name, request.length) : request.length;
  int length = given < MAX_NAME_TEXT ? given : MAX_NAME_TEXT;
  std::memcpy(name, request.name, static_cast<std::size_t>(length));
  name[length] = '\0';
  op.connect_name_shown = true;
  // What the operand form's messages name.
  if (request.role == Role::Source) {
    g_layer.source_label = request.name;
    g_layer.source_label_length = static_cast<std::size_t>(given);
  } else {
    std::memcpy(g_layer.output_label, name, static_cast<std::size_t>(length) + 1);
  }

  if (unit.connected) {
    if (designates_connected_file(unit, name)) {
      op.connect_name_shown = false;
      return 0;
    }
    close(number, error_return);
    op.current_unit = number;
  }

  if (request.role == Role::Output) g_signals_deferred = 1;

  unit.formatted = true;
  if (length == 0) return fail(NULL_FILE_NAME, "open", error_return);
  if (given > MAX_NAME_TEXT) return fail(ENAMETOOLONG, "open", error_return);
  unit.end_of_file = false;
  unit.writing = false;
  unit.connected = false;
  unit.directions = MAY_READ | MAY_WRITE;

  if (request.status == Status::Old) {
    int directory = g_layer.source_directory;
    int missing = directory == AT_FDCWD ? access(name, F_OK) : faccessat(directory, name, F_OK, 0);
    if (missing != 0) return fail(errno, "open", error_return);
  }

  char* copy = g_layer.names[number];
  std::memcpy(copy, name, static_cast<std::size_t>(length) + 1);
  unit.name = copy;

  Opened file = request.role == Role::Source ? open_source(name) : open_output(name);
  if (file.fd < 0) {
    forget_name(unit);
    return fail(error_or_eio(file.error), "open", error_return);
  }
  take_stream(number, file, request.role);

  if (file.created) {
    // Made just now by this connection: an empty regular file.
    unit.seekable = true;
    unit.regular = true;
    unit.length_at_connect = 0;
    unit.identity = {};
  } else {
    struct stat identity;
    if (fstat(file.fd, &identity) != 0) {
      note_system_error(errno);
      unit.seekable = false;
      return fail(CANT_STAT_FILE, "open", error_return);
    }
    // Checked again on the open file, before anything is written, in case
    // the name changed its meaning after the check above.
    int error = 0;
    if (request.role == Role::Output) {
      error = refusal(identity);
      if (error == 0) error = settle_output(file.fd, file.directions, identity);
    }
    if (error != 0) {
      ::close(file.fd);
      unit.connected = false;
      forget_name(unit);
      return fail(error, "open", error_return);
    }
    FileKind kind = kind_of(file.fd, identity);
    unit.seekable = kind.seekable;
    unit.regular = kind.regular;
    unit.length_at_connect = identity.st_size;
    unit.identity = {identity.st_dev, identity.st_ino};
    if (request.role == Role::Source) unit.stream.waits = kind.waits_reading;
  }
  op.connect_name_shown = false;
  return 0;
}

}  // namespace

int connect(const ConnectRequest& request) {
  // Names that standard output did not take end the operand form's run
  // before its next output: the file whose name failed is complete, and
  // no other is begun.
  UnitRecord& print = g_layer.units[PRINT_UNIT];
  if (request.role == Role::Output && operand_form() && print.store_error != 0)
    names_not_taken(print, print.store_error);
  // A failure while a source is connected is the source's, whichever call fails.
  g_layer.connecting_source = request.role == Role::Source;
  int result = connect_unit(request);
  g_layer.connecting_source = false;
  return result;
}

namespace {

// The two plain forms: the status alone tells a source from an output.
int connect_by_status(int number, const char* name, int length, bool name_field, Status status,
                      bool error_return) {
  ConnectRequest request;
  request.unit = number;
  request.name = name;
  request.length = length;
  request.name_field = name_field;
  request.status = status;
  request.role = status == Status::Old ? Role::Source : Role::Output;
  request.error_return = error_return;
  return connect(request);
}

}  // namespace

int connect(int number, const char* name_field, int width, Status status, bool error_return) {
  return connect_by_status(number, name_field, width, true, status, error_return);
}

int connect_name(int number, const char* name, int length, Status status, bool error_return) {
  return connect_by_status(number, name, length, false, status, error_return);
}

void connect_standard_input(int number) {
  if (!g_layer.started || g_layer.busy) layer_start();
  OperationState& op = g_layer.op;
  op.external = true;
  op.current_unit = number;
  op.connect_name_shown = false;
  if (g_layer.units[number].connected) {
    close(number, false);
    op.current_unit = number;
  }
  StreamBuffers& buffers = g_layer.buffers;
  attach_descriptor(number, STDIN_FILENO, buffers.source, sizeof buffers.source, false);
  UnitRecord& unit = g_layer.units[number];
  unit.directions = MAY_READ;
  unit.protected_file = true;
  note_source_unit(number);
  // Bytes read again come from where the source began; a file whose place
  // cannot be asked is read as a pipe is.
  if (unit.seekable) {
    off_t start = lseek(STDIN_FILENO, 0, SEEK_CUR);
    if (start < 0)
      unit.seekable = false;
    else
      unit.start_offset = start;
  }
  g_layer.source_label = "-";
  g_layer.source_label_length = 1;
}

void set_source_directory(int directory_fd) { g_layer.source_directory = directory_fd; }

void protect_file(dev_t device, ino_t serial) {
  if (g_layer.protected_count == g_layer.protected_room) {
    std::size_t room = g_layer.protected_room == 0 ? 16 : 2 * g_layer.protected_room;
    void* grown = std::realloc(g_layer.protected_files, room * sizeof(FileIdentity));
    if (grown == nullptr) memory_exhausted();
    g_layer.protected_files = static_cast<FileIdentity*>(grown);
    g_layer.protected_room = room;
  }
  g_layer.protected_files[g_layer.protected_count++] = {device, serial};
}

}  // namespace recordio
