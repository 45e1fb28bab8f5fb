#pragma once
// Private state of the record layer. Everything the layer keeps for the whole
// process lives in the one `Layer` object defined in process_state.cpp, next
// to the two flags the signal handlers share with the run.

#include <csignal>
#include <cstdint>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>

#include "recordio.hpp"
#include "text_field.hpp"

namespace recordio {

constexpr int UNIT_TABLE_SIZE = 100;
constexpr int RECORD_BUFFER_SIZE = 400;
constexpr int VALUE_TEXT_STEP = 128;

constexpr std::uint32_t MAY_READ = 1;
constexpr std::uint32_t MAY_WRITE = 2;

// Codes of the message table.
constexpr int ILLEGAL_UNIT_NUMBER = 101;
constexpr int NULL_FILE_NAME = 107;
constexpr int CANT_STAT_FILE = 108;
constexpr int TRUNCATION_FAILED = 111;
constexpr int OUT_OF_FREE_SPACE = 113;
constexpr int CANT_WRITE_FILE = 127;
constexpr int IO_RECURSION = 131;
constexpr int OUTPUT_IS_SOURCE = 132;
constexpr int END_OF_FILE = -1;

struct UnitRecord {
  std::FILE* stream = nullptr;
  char* name = nullptr;
  bool seekable = false;
  bool formatted = false;
  std::uint32_t directions = 0;
  bool end_of_file = false;
  bool writing = false;
  // File identity, so an output name can be checked against the source.
  dev_t device = 0;
  ino_t serial = 0;
  // Reads of a pipe, FIFO, socket or terminal can wait indefinitely.
  bool may_block = false;
  // Bytes handed to the stream since it was opened at the file's first byte:
  // the stream's position, known without asking the system.
  off_t position = 0;
  // Length of the file when it was connected: what a rewrite may have to cut.
  off_t length_at_connect = 0;
  // First failure to store bytes handed to the stream, 0 if none.
  int store_error = 0;
};

inline bool same_file(const UnitRecord& unit, const struct stat& status) {
  return status.st_dev == unit.device && status.st_ino == unit.serial;
}

inline void note_store_error(UnitRecord& unit, int error) {
  if (unit.store_error == 0) unit.store_error = error != 0 ? error : EIO;
}

inline void forget_name(UnitRecord& unit) {
  std::free(unit.name);
  unit.name = nullptr;
}

struct OperationState {
  int current_unit = -1;  // -1: none (text in memory)
  const char* format = nullptr;
  int format_length = 0;
  bool reading = false;
  bool sequential = false;
  bool formatted = false;
  bool external = false;
  // The name a Connect in progress is connecting, shown when it fails.
  bool connect_name_shown = false;
  char connect_name[chars::NAME_WIDTH + 1] = {};
};

// Static buffers for the streams: they never allocate, and one output buffer
// serves every output file in turn since only one is open at a time.
constexpr std::size_t STREAM_BUFFER_SIZE = 1 << 16;
struct StreamBuffers {
  char source[STREAM_BUFFER_SIZE];
  char output[STREAM_BUFFER_SIZE];
  char print[STREAM_BUFFER_SIZE];
};

struct FileIdentity {
  dev_t device;
  ino_t serial;
};

struct Layer {
  UnitRecord units[UNIT_TABLE_SIZE];
  StreamBuffers buffers;
  OperationState op;
  char record_buffer[RECORD_BUFFER_SIZE] = {};
  int record_position = 0;
  bool started = false;
  bool busy = false;
  bool report_under_way = false;
  bool closing_done = false;
  char* value_text = nullptr;
  std::size_t value_room = 0;
  // Where source names are resolved: the current directory unless the run
  // writes its outputs elsewhere.
  int source_directory = AT_FDCWD;
  // Sources of the run other than the one connected: no output may be one.
  FileIdentity* protected_files = nullptr;
  std::size_t protected_count = 0;
  bool standard_input_buffered = false;
  int argc = 0;
  char** argv = nullptr;
};

extern Layer g_layer;

// Set by a handler for a signal that arrived while output was under way; the
// run acts on it at its next safe point.
extern volatile std::sig_atomic_t g_pending_signal;
// Clear until the first output file is connected: until then nothing has been
// handed over that an ending would have to complete.
extern volatile std::sig_atomic_t g_output_under_way;

// Helpers shared by the operations.
[[noreturn]] void act_on_pending_signal();
// The safe point: ends the run here when a handled signal has arrived.
inline void check_pending_signal() {
  if (g_pending_signal != 0) act_on_pending_signal();
}
void wait_for_input(int fd);
int truncation_step(UnitRecord& unit, bool error_return);
bool seekable_stream(std::FILE* stream);
bool seekable_file(int fd, const struct stat& status);
void give_stream_buffer(int unit, std::FILE* stream);
// Attaches an already open stream to a unit without a name, as the standard
// units are attached at the start.
void attach_stream(int unit, std::FILE* stream, bool writing);
// Ends the run, or returns `code` when the caller asked for the error return.
int fail(int code, const char* context, bool error_return);

// Every record operation starts and ends here, once per line: kept inline.
inline void begin_operation(int unit, const char* format, int format_length, bool reading) {
  if (!g_layer.started) layer_start();
  if (g_layer.busy) fatal_report(IO_RECURSION, "I/O recursion");
  OperationState& op = g_layer.op;
  op.current_unit = unit;
  op.connect_name_shown = false;
  op.format = format;
  op.format_length = format_length;
  op.reading = reading;
  op.formatted = true;
  op.external = true;
  g_layer.busy = true;
}

constexpr char LIST_FORMAT[] = "list io";
constexpr int LIST_FORMAT_LENGTH = 7;
constexpr char LINE_FORMAT[] = "(a)";
constexpr int LINE_FORMAT_LENGTH = 3;

// The line records are sequential formatted transfers with the format "(a)".
inline void begin_line_operation(int unit, bool reading) {
  begin_operation(unit, LINE_FORMAT, LINE_FORMAT_LENGTH, reading);
  g_layer.op.sequential = true;
}

inline void end_operation() {
  g_layer.op.format = nullptr;
  g_layer.op.format_length = 0;
  g_layer.busy = false;
}

}  // namespace recordio
