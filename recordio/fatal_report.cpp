/*
 * Turns an error code and its context into text on standard error and then ends the process with
 * status 1. fatal_report is the way in: it collects the lines in one static buffer, hands them to
 * write_diagnostic, and leaves the closing of the units to the ending it calls. The operand form
 * replaces that text with a single line of its own. A flag in g_layer marks a report as begun, so
 * a failure met on the way out cannot start the whole sequence again.
 */
#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "layer.hpp"

namespace recordio {
namespace {

constexpr int FIRST_TABLE_CODE = 100;
constexpr int LAST_TABLE_CODE = 132;

const char* table_text(int code) {
  switch (code) {
    case ILLEGAL_UNIT_NUMBER: return "illegal unit number";
    case NULL_FILE_NAME: return "null file name";
    case CANT_STAT_FILE: return "can't stat file";
    case TRUNCATION_FAILED: return "truncation failed in endfile";
    case OUT_OF_FREE_SPACE: return "out of free space";
    case CANT_WRITE_FILE: return "can't write file";
    case OUTPUT_IS_FIFO: return "output file is a FIFO";
    case IO_RECURSION: return "I/O started while already doing I/O";
    case OUTPUT_IS_SOURCE: return "output file is the source file";
    default: return "unknown error";
  }
}

// Lines of the report, assembled before they are written, so that each one
// goes to standard error whole.
class ReportText {
 public:
  // vsnprintf returns the length the text needed, not what it stored. With 10 bytes of room and a
  // text of 25, 9 are kept and length_ grows by 9; the room is then 1, so later calls add nothing
  // and length_ stays inside the buffer.
  void add(const char* format, ...) __attribute__((format(printf, 2, 3))) {
    std::va_list arguments;
    va_start(arguments, format);
    std::size_t room = sizeof text_ - length_;
    int n = std::vsnprintf(text_ + length_, room, format, arguments);
    va_end(arguments);
    if (n > 0) length_ += static_cast<std::size_t>(n) < room ? static_cast<std::size_t>(n) : room - 1;
  }

  void write() {
    write_diagnostic(text_, length_);
    length_ = 0;
  }

 private:
  char text_[2 * MAX_NAME_TEXT];
  std::size_t length_ = 0;
};

// Static, so a report needs no allocation of its own, even when memory_exhausted asks for it.
ReportText report;

// A name as standard error, a terminal, may show it; `shown` has room for
// MAX_NAME_TEXT bytes and the NUL.
const char* shown_name(const char* name, char* shown) {
  std::size_t length = std::strlen(name);
  if (length > MAX_NAME_TEXT) length = MAX_NAME_TEXT;
  show_on_terminal(name, length, shown);
  shown[length] = '\0';
  return shown;
}

// -1 passes the range test and is matched after it. So 36 gives the system's text, 130 a table
// text, 105 "unknown error", and 133 or -2 "illegal error number".
void add_first_line(ReportText& report, int code, const char* context) {
  if (code >= 0 && code <= 99)
    report.add("%s: %s\n", context, std::strerror(code));
  else if (code < END_OF_FILE || code > LAST_TABLE_CODE)
    report.add("%s: illegal error number %d\n", context, code);
  else if (code == END_OF_FILE)
    report.add("%s: end of file\n", context);
  else
    report.add("%s: %s\n", context, table_text(code));
  static_assert(FIRST_TABLE_CODE == 100);
}

void add_state_lines(ReportText& report) {
  const OperationState& op = g_layer.op;
  if (op.current_unit < 0) {
    report.add("apparent state: internal I/O\n");
  } else {
    // The spill file's failures read as an output file's would: its unit,
    // named after the output directory.
    report.add("apparent state: unit %d ", op.current_unit == SPILL_UNIT ? OUTPUT_UNIT : op.current_unit);
    // While a Connect is in progress the unit's own name may be unset, so the name being connected
    // is shown instead.
    const char* name = op.connect_name_shown ? op.connect_name : g_layer.units[op.current_unit].name;
    char shown[MAX_NAME_TEXT + 1];
    if (name != nullptr && g_layer.error_terminal) name = shown_name(name, shown);
    if (name != nullptr)
      report.add("named %s\n", name);
    else
      report.add("(unnamed)\n");
  }
  // end_operation clears the format, so this line appears only for a failure inside an operation.
  if (op.format != nullptr) report.add("last format: %.*s\n", op.format_length, op.format);
  // Left without a newline: abnormal_end completes the line with " IO" and ends it.
  report.add("lately %s %s %s %s", op.reading ? "reading" : "writing", op.sequential ? "sequential" : "direct",
             op.formatted ? "formatted" : "unformatted", op.external ? "external" : "internal");
}

}  // namespace

void write_diagnostic(const char* text, std::size_t length) {
  const UnitRecord& unit = g_layer.units[ERROR_UNIT];
  write_all(STDERR_FILENO, text, length, unit.stream.waits);
}

void fatal_report(int code, const char* context) {
  // From here on a signal changes nothing: the run already ends with status 1.
  g_signals_deferred = 1;
  g_layer.ending = true;
  if (operand_form()) {
    if (!g_layer.report_under_way) {
      g_layer.report_under_way = true;
      write_operand_failure(code, context);
    }
    // close() treats a busy layer as recursion and would come back here, so the flag is cleared
    // before the closing.
    g_layer.busy = false;
    end_of_run_closing();
    std::exit(1);
  }
  add_first_line(report, code, context);
  // A second entry writes its first line and exits without closing any unit.
  if (g_layer.report_under_way) {
    report.add("fatal report already under way; ending the process");
    report.write();
    std::exit(1);
  }
  g_layer.report_under_way = true;
  if (g_layer.started) add_state_lines(report);
  report.write();
  g_layer.busy = false;
  abnormal_end(" IO", true);
}

void memory_exhausted() { fatal_report(OUT_OF_FREE_SPACE, "no space"); }

}  // namespace recordio
