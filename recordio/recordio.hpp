#pragma once
// The record layer: every input and output of the splitter, addressed by
// unit number. A failing operation never returns; it ends the process with
// the fatal report.

#include <sys/types.h>

#include <cstddef>
#include <cstdint>

namespace recordio {

constexpr int ERROR_UNIT = 0;
constexpr int INPUT_UNIT = 5;
constexpr int PRINT_UNIT = 6;
constexpr int SOURCE_UNIT = 10;
constexpr int OUTPUT_UNIT = 11;
constexpr int SPILL_UNIT = 12;

enum class Status { Old, Unknown };
enum class ReadResult { Line, EndOfFile };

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

// Process entry support.
void record_arguments(int argc, char** argv);
void install_signal_handlers();
void layer_start();
void end_of_run_closing();

// Connections.
int connect(const ConnectRequest& request);
// Connect by a name field of `width` bytes: its trailing blanks go and the
// text ends at its first NUL. Status Old connects a source, Unknown an output.
int connect(int unit, const char* name_field, int width, Status status, bool error_return);
// Connect whose name text is exactly these `length` bytes (a command-line
// operand: trailing blanks kept); length 0 is refused like a blank name.
int connect_name(int unit, const char* name, int length, Status status, bool error_return);
// Connects `unit` to standard input itself, without a name, for reading as
// a source; closing it leaves descriptor 0 open.
void connect_standard_input(int unit);
// From now on a source name that is not absolute is looked up in this
// directory; output names stay relative to the current directory.
void set_source_directory(int directory_fd);
// One more file that no output may designate.
void protect_file(dev_t device, ino_t serial);
int close(int unit, bool error_return);

// Line records.
// `stored`, when given, receives how many positions hold bytes of the line
// rather than the blank fill, which spares a caller the search for the end.
ReadResult line_read(int unit, char* field, int width, int* stored = nullptr);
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
struct ByteWindow {
  const char* bytes = nullptr;
  std::size_t length = 0;
  std::size_t fresh = 0;
};
ByteWindow read_bytes(int unit, std::size_t keep);
std::size_t window_capacity(int unit);
bool unit_seekable(int unit);
// Reads `count` bytes at `offset` of the file connected to `unit` again.
void reread_bytes(int unit, std::uint64_t offset, char* into, std::size_t count);
// Hands `count` bytes to an output unchanged, reported as Line writes are.
void write_bytes(int unit, const char* bytes, std::size_t count);
// Whether `name` designates the file connected to `unit`.
bool names_file_of(int unit, const char* name);
// An unnamed temporary file in the current directory on `unit`, whose
// failures name `directory_name`; it is read with reread_bytes.
void spill_open(int unit, const char* directory_name);
void spill_write(int unit, std::uint64_t offset, const char* bytes, std::size_t count);

// Console values.
void value_read(int unit, char* field, int width);
void value_write(int unit, const char* field, int width);
// Records the state the Value read on `unit` records, without reading: a
// name that comes from elsewhere is then reported as one read there.
void note_value_read(int unit);

// Records, for the report, that a numbered output name was written in memory.
void note_numbered_name_write();

// One line of a warning on standard error; the run goes on.
void write_warning(const char* text, std::size_t length);

// Endings.
[[noreturn]] void fatal_report(int code, const char* context);
[[noreturn]] void abnormal_end(const char* message, bool direct_closing);
[[noreturn]] void normal_end(const char* message, int length);

}  // namespace recordio
