#pragma once
// The record layer: every input and output of the splitter, addressed by
// unit number. A failing operation never returns; it ends the process with
// the fatal report.

#include <cstdint>
#include <sys/types.h>

namespace recordio {

constexpr int ERROR_UNIT = 0;
constexpr int INPUT_UNIT = 5;
constexpr int PRINT_UNIT = 6;
constexpr int SOURCE_UNIT = 10;
constexpr int OUTPUT_UNIT = 11;

enum class Status { Old, Unknown };
enum class ReadResult { Line, EndOfFile };

// Process entry support.
void record_arguments(int argc, char** argv);
void install_signal_handlers();
void layer_start();
void end_of_run_closing();

// Connections.
int connect(int unit, const char* name_field, int width, Status status, bool error_return);
// The same, with the name text given as it is: exactly `length` bytes
// (at most NAME_WIDTH), trailing blanks included; length 0 is a null name.
int connect_name(int unit, const char* name, int length, Status status, bool error_return);
// Connects `unit` for reading to standard input itself, without a name;
// closing it leaves standard input open.
void connect_standard_input(int unit);
int close(int unit, bool error_return);

// From now on a source (status old) is looked for relative to this open
// directory; outputs stay relative to the current directory.
void set_source_directory(int directory_fd);
// No output may designate the file of this identity either: it is a source
// of the run still to come (or already done).
void protect_file(dev_t device, ino_t serial);

// Line records.
// `stored`, when given, receives how many positions hold bytes of the line
// rather than the blank fill, which spares a caller the search for the end.
ReadResult line_read(int unit, char* field, int width, int* stored = nullptr);
void line_write(int unit, const char* field, int n);

// Console values.
void value_read(int unit, char* field, int width);
void value_write(int unit, const char* field, int width);

// Records the operation state exactly as the Value read on `unit` records it,
// reading nothing: a source given otherwise is then reported as if its name
// had been read.
void note_value_read(int unit);

// Records, for the report, that a numbered output name was written in memory.
void note_numbered_name_write();

// Endings.
[[noreturn]] void fatal_report(int code, const char* context);
[[noreturn]] void abnormal_end(const char* message, bool direct_closing);
[[noreturn]] void normal_end(const char* message, int length);

}  // namespace recordio
