#pragma once
// Private state of the record layer. Everything the layer keeps for the whole
// process lives in the one `Layer` object defined in process_state.cpp, next
// to the two flags the signal handlers share with the run.

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <cerrno>
#include <csignal>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "recordio.hpp"
#include "stream.hpp"
#include "text_field.hpp"

namespace recordio {

constexpr int UNIT_TABLE_SIZE = 100;
// The longest name text a Connect takes: a path the system could resolve.
constexpr int MAX_NAME_TEXT = 4096;

constexpr std::uint32_t MAY_READ = 1;
constexpr std::uint32_t MAY_WRITE = 2;

// Codes of the message table.
constexpr int ILLEGAL_UNIT_NUMBER = 101;
constexpr int NULL_FILE_NAME = 107;
constexpr int CANT_STAT_FILE = 108;
constexpr int TRUNCATION_FAILED = 111;
constexpr int OUT_OF_FREE_SPACE = 113;
constexpr int CANT_WRITE_FILE = 127;
constexpr int OUTPUT_IS_FIFO = 130;
constexpr int IO_RECURSION = 131;
constexpr int END_OF_FILE = -1;

// The error a failed call left, or EIO when it left none.
inline int error_or_eio(int error) { return error != 0 ? error : EIO; }

struct FileIdentity {
  dev_t device = 0;
  ino_t serial = 0;
};

inline bool same_file(const FileIdentity& identity, const struct stat& status) {
  return status.st_dev == identity.device && status.st_ino == identity.serial;
}

struct UnitRecord {
  bool connected = false;
  Stream stream;
  // The name text it was connected by, or none.
  const char* name = nullptr;
  bool seekable = false;
  bool formatted = false;
  std::uint32_t directions = 0;
  bool end_of_file = false;
  bool writing = false;
  FileIdentity identity;
  // A source: no output may designate its file while it is connected.
  bool protected_file = false;
  // A regular file's length tells what a rewrite may have to cut; any other
  // kind of file is asked for its end at the close.
  bool regular = false;
  // Bytes handed to the stream since it was opened at the file's first byte:
  // the stream's position, known without asking the system.
  off_t position = 0;
  // Where a source's first byte lies in its file: a standard input shared
  // with the caller may begin anywhere in it.
  off_t start_offset = 0;
  // Length of the file when it was connected: what a rewrite may have to cut.
  off_t length_at_connect = 0;
  // First failure to store bytes handed to the stream, 0 if none.
  int store_error = 0;
};

inline void note_store_error(UnitRecord& unit, int error) {
  if (unit.store_error == 0) unit.store_error = error_or_eio(error);
}

// A write of the unit's bytes failed: noted, so that the ending cuts the
// file where its stored bytes end, and reported.
[[noreturn]] inline void store_failed(UnitRecord& unit, int error) {
  note_store_error(unit, error);
  fatal_report(error, "write");
}

inline void forget_name(UnitRecord& unit) { unit.name = nullptr; }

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
  char connect_name[MAX_NAME_TEXT + 1] = {};
};

// Static buffers for the streams: they never allocate, and one output buffer
// serves every output file in turn since only one is open at a time.
constexpr std::size_t SOURCE_BUFFER_SIZE = 1 << 18;
constexpr std::size_t STREAM_BUFFER_SIZE = 1 << 16;
struct StreamBuffers {
  char source[SOURCE_BUFFER_SIZE];
  char output[STREAM_BUFFER_SIZE];
  char print[STREAM_BUFFER_SIZE];
  char input[1];
};

struct Layer {
  UnitRecord units[UNIT_TABLE_SIZE];
  StreamBuffers buffers;
  // The copies of the connected names, one per unit: no allocation per file.
  char names[UNIT_TABLE_SIZE][MAX_NAME_TEXT + 1];
  OperationState op;
  bool started = false;
  bool busy = false;
  bool report_under_way = false;
  bool closing_done = false;
  // An ending is under way: standard output and error are no longer waited on.
  bool ending = false;
  // Standard output, standard error, is a terminal: names are shown there
  // without their control bytes.
  bool print_terminal = false;
  bool error_terminal = false;
  // The last output name looked up designated an existing file.
  bool outputs_found = false;
  // Where a source name that is not absolute is looked up.
  int source_directory = AT_FDCWD;
  // Every unit that has been connected as a source, a bit each: the only
  // units whose files the check of an output name has to look at.
  std::uint64_t source_units[(UNIT_TABLE_SIZE + 63) / 64] = {};
  // Files no output may designate, besides the connected sources.
  FileIdentity* protected_files = nullptr;
  std::size_t protected_count = 0;
  std::size_t protected_room = 0;
  int argc = 0;
  char** argv = nullptr;
  RunSetting setting;
  // What the operand form's messages name: the source operand being split,
  // as given, and the name of the last output connected.
  const char* source_label = nullptr;
  std::size_t source_label_length = 0;
  bool connecting_source = false;
  char output_label[MAX_NAME_TEXT + 1] = {};
  // The system's error behind a table code, which the operand form shows.
  int system_error = 0;
  // Operand form: a source was reported and skipped, so the run ends with 1.
  bool source_failed = false;
  std::uint64_t source_failure_count = 0;
};

extern Layer g_layer;

inline void note_source_unit(int number) { g_layer.source_units[number / 64] |= std::uint64_t{1} << (number % 64); }

// Set by a handler for a signal that arrived while its ending was left to the
// run; the run acts on it at its next safe point.
extern volatile std::sig_atomic_t g_pending_signal;
// Clear until the first output file is connected, while a handler can end the
// process at once since nothing handed over needs completing; set from then
// on, and by the fatal report, which ends the process itself.
extern volatile std::sig_atomic_t g_signals_deferred;

// Helpers shared by the operations.
[[noreturn]] void act_on_pending_signal();
// The safe point: ends the run here when a handled signal has arrived.
inline void check_pending_signal() {
  if (g_pending_signal != 0) act_on_pending_signal();
}
// Waits until `fd` can be read, or written, where a handled signal ends the run.
void wait_for_input(int fd);
void wait_for_output(int fd);
// A pause of a few milliseconds, which a handled signal ends the run in.
void pause_briefly();
int truncation_step(UnitRecord& unit, bool error_return);
// The kind of an open file, by its status.
struct FileKind {
  bool regular = false;
  bool seekable = false;
  bool terminal = false;
  // A read, or a write, of it can wait indefinitely.
  bool waits_reading = false;
  bool waits_writing = false;
};
FileKind kind_of(int fd, const struct stat& status);
// Attaches an open descriptor to a unit without a name, as the standard units
// are attached at the start; the unit never closes it. Returns its kind.
FileKind attach_descriptor(int unit, int fd, char* buffer, std::size_t size, bool writing);
// A unit connected for reading only is reopened for writing too, or left
// without a stream when it cannot be.
bool switch_to_writing(UnitRecord& unit);
// Writes on standard error at once, without waiting for it.
void write_diagnostic(const char* text, std::size_t length);
// Ends the run, or returns `code` when the caller asked for the error return.
int fail(int code, const char* context, bool error_return);
// Keeps the system's error behind a table code for the operand form's line.
inline void note_system_error(int error) { g_layer.system_error = error_or_eio(error); }

// The operand form's messages (operand_messages.cpp).
inline bool operand_form() { return g_layer.setting.operand_form; }
// A source that cannot be opened (`reading` false) or read: in the operand
// form its line is written, the run is marked to end with status 1, and true
// is returned; otherwise false, and the caller reports as ever.
bool report_source_failure(int code, bool reading);
// The one line that stands for the fatal report of `code` in `context`.
void write_operand_failure(int code, const char* context);
// Standard output did not take the names.
void write_names_failure(int error);
// Standard output did not take a name or a listing line: the operand form's
// run ends here, as at any output failure, after its line; the form without
// operands keeps the failure for its normal end, which then does not report
// success.
void names_not_taken(UnitRecord& unit, int error);

// Operand form: the signals of the run's start (signals.cpp). A signal ignored
// when the process started is ignored again, and SIGHUP is handled too.
void enter_operand_form_signals();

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
