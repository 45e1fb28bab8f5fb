#pragma once
// The record layer: every input and output of the splitter, addressed by
// unit number. A failing operation never returns; it ends the process with
// the fatal report.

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

// Console values.
void value_read(int unit, char* field, int width);
void value_write(int unit, const char* field, int width);
// A line of text as it stands (a listing line), kept like an echo line: a
// failure to store it makes the normal end fail.
void text_write(int unit, const char* text, std::size_t length);
// Records the state the Value read on `unit` records, without reading: a
// name that comes from elsewhere is then reported as one read there.
void note_value_read(int unit);

// Records, for the report, that a numbered output name was written in memory.
void note_numbered_name_write();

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
[[noreturn]] void fatal_report(int code, const char* context);
[[noreturn]] void abnormal_end(const char* message, bool direct_closing);
// `status` is the exit status when everything is stored as it should be.
[[noreturn]] void normal_end(const char* message, int length, int status = 0);

}  // namespace recordio
