// The operand form's messages: one line each, "unitsplit: " and what failed,
// naming the source operand as given or the output path as created.

#include <cstdlib>
#include <cstring>

#include "layer.hpp"

namespace recordio {
namespace {

enum class Subject { Source, Output, Directory, None };

// Assembled before it is written, so that it goes to standard error whole;
// a line longer than the room (an operand of many kilobytes) goes in pieces.
class Line {
 public:
  void add(const char* text, std::size_t length) {
    if (length > sizeof text_ - length_) {
      flush();
      if (length > sizeof text_) return write_diagnostic(text, length);
    }
    std::memcpy(text_ + length_, text, length);
    length_ += length;
  }
  void add(const char* text) { add(text, std::strlen(text)); }
  // A name: on a terminal, each of its control bytes as '?'.
  void add_name(const char* name, std::size_t length) {
    if (!g_layer.error_terminal) return add(name, length);
    char shown[256];
    for (std::size_t at = 0; at < length; at += sizeof shown) {
      std::size_t piece = length - at < sizeof shown ? length - at : sizeof shown;
      show_on_terminal(name + at, piece, shown);
      add(shown, piece);
    }
  }
  void add_name(const char* name) { add_name(name, std::strlen(name)); }
  void flush() {
    write_diagnostic(text_, length_);
    length_ = 0;
  }

 private:
  char text_[3 * MAX_NAME_TEXT];
  std::size_t length_ = 0;
};

Line line;

void add_subject(Subject subject) {
  if (subject == Subject::Source) {
    if (g_layer.source_label_length == 0)
      line.add("''");
    else
      line.add_name(g_layer.source_label, g_layer.source_label_length);
    line.add(": ");
  } else if (subject == Subject::Output) {
    if (const char* directory = g_layer.setting.output_directory) {
      std::size_t length = std::strlen(directory);
      line.add_name(directory, length);
      if (length == 0 || directory[length - 1] != '/') line.add("/");
    }
    line.add_name(g_layer.output_label);
    line.add(": ");
  } else if (subject == Subject::Directory) {
    const char* directory = g_layer.setting.output_directory;
    line.add_name(directory != nullptr ? directory : ".");
    line.add(": ");
  }
}

void write_line(Subject subject, const char* what, const char* message) {
  line.add("unitsplit: ");
  add_subject(subject);
  line.add(what);
  line.add(message);
  line.add("\n");
  line.flush();
}

// The message for a code: the system's for an error number, the table's own
// words for a refusal, and for a table code that stands for a failed call,
// that call's error.
const char* message_of(int code) {
  switch (code) {
    case OUTPUT_IS_SOURCE: return "output file is a source of this run";
    case OUTPUT_IS_FIFO: return "output file is a FIFO";
    case OUT_OF_FREE_SPACE: return "memory exhausted";
    // An empty name designates nothing, as the system says of it.
    case NULL_FILE_NAME: return std::strerror(ENOENT);
    case CANT_STAT_FILE:
    case CANT_WRITE_FILE:
    case TRUNCATION_FAILED: return std::strerror(error_or_eio(g_layer.system_error));
    case ILLEGAL_UNIT_NUMBER: return "illegal unit number";
    case IO_RECURSION: return "I/O started while already doing I/O";
    case END_OF_FILE: return "end of file";
    // Every other code is a system error number, 100 and above too: the
    // table codes of those numbers are never raised.
    default: return code >= 0 ? std::strerror(code) : "unknown error";
  }
}

bool is(const char* context, const char* word) { return std::strcmp(context, word) == 0; }

}  // namespace

bool report_source_failure(int code, bool reading) {
  if (!operand_form()) return false;
  write_line(Subject::Source, reading ? "read error: " : "", message_of(code));
  g_layer.source_failed = true;
  ++g_layer.source_failure_count;
  return true;
}

std::uint64_t source_failures() { return g_layer.source_failure_count; }

void write_operand_failure(int code, const char* context) {
  Subject subject = Subject::None;
  const char* what = "";
  if (code == OUT_OF_FREE_SPACE || code == IO_RECURSION || code == ILLEGAL_UNIT_NUMBER) {
    // About the run itself.
  } else if (is(context, "open")) {
    subject = g_layer.connecting_source ? Subject::Source : Subject::Output;
  } else if (is(context, "read") || is(context, "list in")) {
    subject = Subject::Source;
    what = "read error: ";
  } else if (is(context, "write")) {
    subject = Subject::Output;
    what = "write error: ";
  } else if (is(context, "endfile")) {
    subject = Subject::Output;
    what = "cannot truncate: ";
  } else if (is(context, "write start")) {
    subject = Subject::Output;
  }
  // The spill file has no name of its own: its directory stands for it.
  if (g_layer.op.current_unit == SPILL_UNIT && subject != Subject::None) {
    subject = Subject::Directory;
    if (is(context, "read")) what = "read error: ";
  }
  write_line(subject, what, message_of(code));
}

void write_names_failure(int error) { write_line(Subject::None, "write error: ", std::strerror(error_or_eio(error))); }

void names_not_taken(UnitRecord& unit, int error) {
  if (!operand_form()) {
    note_store_error(unit, error);
    return;
  }
  g_signals_deferred = 1;
  g_layer.ending = true;
  write_names_failure(error);
  end_of_run_closing();
  std::exit(1);
}

}  // namespace recordio
