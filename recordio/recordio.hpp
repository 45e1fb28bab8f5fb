#pragma once
// The record layer: every input and output of the splitter, addressed by
// unit number. A failing operation never returns; it ends the process with
// the fatal report, except where an error return is asked for and, in the
// operand form, for a source that cannot be read (see line_read).
//
// The run setting (set_run_setting) decides how the layer speaks, for every
// driver alike:
// - the form without operands: 258-byte echo lines, the fatal report with
//   its state lines, a handled signal ends with its message and status 1;
// - the operand form: each echo a plain name on a line; each failure one line
//   "unitsplit: FILE: ...", "unitsplit: OUT: ..." or "unitsplit: ...", with
//   FILE the source operand as given and OUT the output path as created; a
//   source that cannot be opened or read is reported and the run goes on,
//   ending with status 1; a handled signal completes the file being written
//   and ends the process by that same signal, without a message.

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace recordio {

constexpr int ERROR_UNIT = 0;
constexpr int INPUT_UNIT = 5;
constexpr int PRINT_UNIT = 6;
constexpr int SOURCE_UNIT = 10;
constexpr int OUTPUT_UNIT = 11;
constexpr int SPILL_UNIT = 12;

// The code a Connect with the error return gives for an output name that
// designates a source of the run.
constexpr int OUTPUT_IS_SOURCE = 132;

enum class Status { Old, Unknown };
// ReadError: in the operand form only, the source could not be read; its
// message is written and the unit is at its end, so the caller closes it,
// completes its output and goes on with the next source.
enum class ReadResult { Line, EndOfFile, ReadError };

// What a connection is for, as the caller wants it:
// - Source: read through the source buffer; while it is connected no output
//   may designate its file.
// - Output: written through the output buffer; refused when its name
//   designates a source, a protected file or a FIFO; the first one starts
//   output, from which on a handled signal ends the run at a safe point so
//   that the file being written is completed.
enum class Role { Source, Output };

struct ConnectRequest {
  int unit = -1;
  // The name: exactly these `length` bytes, or, for a name field, the field
  // without its trailing blanks and up to its first NUL.
  const char* name = nullptr;
  int length = 0;
  bool name_field = false;
  Status status = Status::Unknown;
  Role role = Role::Output;
  bool error_return = false;
};

// How the run speaks; see the top of this file. Set once, after the command
// line and before the first connection.
struct RunSetting {
  // At least one FILE operand.
  bool operand_form = false;
  // No names on standard output (both forms).
  bool quiet = false;
  // -C DIR as given, null without it: output paths in messages are DIR/NAME.
  const char* output_directory = nullptr;
};
void set_run_setting(const RunSetting& setting);
const RunSetting& run_setting();

// Process entry support.
void record_arguments(int argc, char** argv);
void install_signal_handlers();
// The signals a user or another process sends (SIGINT, SIGQUIT, SIGTERM,
// SIGHUP) wait from the start until the command line has said which form
// the run takes, so that one arriving then ends the run as that form ends
// it; release_start_signals() gives back the mask the process began with.
void hold_start_signals();
void release_start_signals();
void layer_start();
void end_of_run_closing();

// Connections.
// With error_return a failure returns its code instead of ending the run. In
// the operand form a Source that fails so has had its "FILE: ..." line
// written and makes the run end with status 1; the caller goes on with the
// next source. FILE in messages is the request's name text as given (it must
// stay valid while the source is read), "''" when empty. An Output's name is
// the OUT of its messages (with the directory of the run setting before it).
int connect(const ConnectRequest& request);
// Connect by a name field of `width` bytes: its trailing blanks go and the
// text ends at its first NUL. Status Old connects a source, Unknown an output.
int connect(int unit, const char* name_field, int width, Status status, bool error_return);
// Connect whose name text is exactly these `length` bytes (a command-line
// operand: trailing blanks kept); length 0 is refused like a blank name.
int connect_name(int unit, const char* name, int length, Status status, bool error_return);
// Connects `unit` to standard input itself, without a name, for reading as
// a source; closing it leaves descriptor 0 open. Its FILE is "-".
void connect_standard_input(int unit);
// From now on a source name that is not absolute is looked up in this
// directory; output names stay relative to the current directory.
void set_source_directory(int directory_fd);
// One more file that no output may designate.
void protect_file(dev_t device, ino_t serial);
int close(int unit, bool error_return);

// Line records.
// `stored`, when given, receives how many positions hold bytes of the line
// rather than the blank fill, which spares a caller the search for the end;
// `cut`, when given, whether the line held more than `width` bytes. A read
// failure ends the run, or, in the operand form, gives ReadError.
ReadResult line_read(int unit, char* field, int width, int* stored = nullptr, bool* cut = nullptr);
void line_write(int unit, const char* field, int n);

// Lines as they stand in the source's buffer, for a caller that copies
// them unchanged. The unread bytes the buffer holds: none when the unit is
// not connected or has met its end, and possibly none before the first read.
struct BufferedText {
  const char* text = nullptr;
  std::size_t length = 0;
};
BufferedText buffered_text(int unit);
// Stands for the Line reads of the lines at the start of buffered_text, in
// `count` pieces of `length[i]` bytes, and, for an `output` unit of 0 or
// more, for the Line writes of what goes over to it: a piece whose `kept[i]`
// is its length is whole lines that go over unchanged; any other piece is
// one line of which the first `kept[i]` bytes go over, followed by a line
// end. One transfer with the operation state, safe point, direction switch
// and reports those operations have.
void pass_lines(int source, int output, const std::size_t* length, const std::size_t* kept, std::size_t count);

// Bytes as they stand, for a source whose lines go over unchanged whatever
// their length. The window is the source's buffer: the `keep` last bytes of
// the window before, moved to its front, then `fresh` bytes read now (none
// at the end of the file). A failure to read is reported as a Line read's.
// In the operand form a failure to read is reported and the window comes
// back `failed`, with no fresh bytes: the caller goes on with the next source.
struct ByteWindow {
  const char* bytes = nullptr;
  std::size_t length = 0;
  std::size_t fresh = 0;
  bool failed = false;
};
ByteWindow read_bytes(int unit, std::size_t keep);
std::size_t window_capacity(int unit);
bool unit_seekable(int unit);
// Reads `count` bytes at `offset` of the file connected to `unit` again
// (offsets from the source's first byte). False when a source could not be
// read and the operand form has reported it; any other failure ends the run.
bool reread_bytes(int unit, std::uint64_t offset, char* into, std::size_t count);
// Hands `count` bytes to an output unchanged, reported as Line writes are.
void write_bytes(int unit, const char* bytes, std::size_t count);
// The output is written from here on, if with no byte yet: its close, at
// whatever ending, cuts a file from before the run back to what it wrote.
// It sets what write_bytes() of no byte would, without its bookkeeping.
void begin_writing(int unit);
// The same for the last bytes before the unit's close, which must be its
// next operation: the bytes must stay as they stand until then, which
// spares copying them when nothing is held before them.
void write_last_bytes(int unit, const char* bytes, std::size_t count);
// The state that a Line read of `unit` leaves, where a window of bytes
// stands for the reads of its lines: noted where the read of a header line
// would come, before the unit before it is closed (`at_end` false), and
// where the read that meets the end of the file would (`at_end` true; its
// format stays recorded). Reports made then show what a run that reads
// line by line shows; it changes no stream, so lent bytes stay lent.
void note_line_read(int unit, bool at_end);
// Whether `name` designates the file connected to `unit`.
bool names_file_of(int unit, const char* name);
// An unnamed temporary file in the current directory on `unit`, whose
// failures name `directory_name`; it is read with reread_bytes. A failure
// ends the run with its report, or with `defer` is returned (its errno; 0
// for none) with the state as it was before, for spill_report to report
// once the bytes are wanted.
int spill_open(int unit, const char* directory_name, bool defer = false);
int spill_write(int unit, std::uint64_t offset, const char* bytes, std::size_t count, bool defer = false);
// Empties the spill file, its bytes no longer wanted.
void spill_discard(int unit);
// The report that spill_open (`at_open`) or spill_write would have made of
// `error`.
[[noreturn]] void spill_report(int unit, const char* directory_name, int error, bool at_open);

// Console values.
void value_read(int unit, char* field, int width);
// The echo of an output name, given as its text (`length` bytes, no
// trailing blanks): in the form without operands one line of a blank, the
// name padded with blanks to the 256 bytes of a name field (a longer name
// whole) and a line end, 258 bytes for any name that fits; in the operand
// form the name and a line end; nothing when quiet.
void value_write(int unit, const char* name, std::size_t length);
// A line of text as it stands (a listing line): a failure to store it ends
// the operand form's run, and makes the normal end of the other fail.
void text_write(int unit, const char* text, std::size_t length);
// Records the state the Value read on `unit` records, without reading: a
// name that comes from elsewhere is then reported as one read there.
void note_value_read(int unit);

// Records, for the report, that a numbered output name was written in memory.
void note_numbered_name_write();

// How many sources the operand form has reported as not opened or not read.
std::uint64_t source_failures();


// Names on a terminal. A terminal acts on the control bytes of a name
// instead of showing them, so there each of them is shown as '?'; pipes and
// files get the exact bytes. Whether standard output and standard error are
// terminals is found once, when the layer starts.
bool echo_on_terminal();
bool messages_on_terminal();
inline bool is_terminal_control(char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7f; }
// Copies `length` bytes of `name` to `shown`, each control byte as '?'.
void show_on_terminal(const char* name, std::size_t length, char* shown);
// One message line on standard error, written at once and whole:
// `before`, the name, `after`; the name shown as above when standard error
// is a terminal.
void write_message(std::string_view before, std::string_view name, std::string_view after);

// Endings.
// In the operand form the report is one line, "unitsplit: " and what failed; the
// ending completes the file being written and exits with status 1.
[[noreturn]] void fatal_report(int code, const char* context);
// Out of memory outside the layer (a table of names, say): the report of the
// form ("memory exhausted" in the operand form).
[[noreturn]] void memory_exhausted();
[[noreturn]] void abnormal_end(const char* message, bool direct_closing);
// Names that standard output did not take make it a failure; so, in the
// operand form, does a source that failed (status 1 after its closing). A
// handled signal that arrived is acted on last. `status` is the exit status
// when everything is stored as it should be.
[[noreturn]] void normal_end(const char* message, int length, int status = 0);

}  // namespace recordio
