#include <cstring>

#include "chars.hpp"

#include "layer.hpp"

namespace recordio {
namespace {

// A stream too small for a whole echo line (one without a buffer) takes
// the name a piece at a time.
int put_shown(Stream& stream, const char* text, std::size_t length) {
  char shown[256];
  int error = 0;
  for (std::size_t at = 0; at < length; at += sizeof shown) {
    std::size_t piece = length - at < sizeof shown ? length - at : sizeof shown;
    show_on_terminal(text + at, piece, shown);
    int failed = put_bytes(stream, shown, piece);
    if (error == 0) error = failed;
  }
  return error;
}

// One echo line: a blank first when `blank`, the text as a terminal may
// show it, a line end.
int put_echo(Stream& stream, bool blank, const char* text, std::size_t length) {
  std::size_t record_length = (blank ? 1 : 0) + length + 1;
  int error = 0;
  if (record_length > stream.size - stream.end) error = flush(stream);
  if (record_length <= stream.size) {
    // Assembled straight in the stream's buffer; a terminal is shown each
    // line at once.
    char* record = stream.buffer + stream.end;
    if (blank) *record++ = ' ';
    std::memcpy(record, text, length);
    if (g_layer.print_terminal) show_on_terminal(record, length, record);
    record[length] = '\n';
    stream.end += record_length;
    if (stream.line_buffered) {
      int flushed = flush(stream);
      if (error == 0) error = flushed;
    }
    return error;
  }
  if (blank) error = put_bytes(stream, " ", 1);
  int rest = g_layer.print_terminal ? put_shown(stream, text, length) : put_bytes(stream, text, length);
  if (error == 0) error = rest;
  rest = put_bytes(stream, "\n", 1);
  return error != 0 ? error : rest;
}

}  // namespace

// One echo line: a blank, the whole field with its trailing blanks, a line
// end; in the operand form the field's text alone.
void value_write(int number, const char* field, int width) {
  begin_operation(number, LIST_FORMAT, LIST_FORMAT_LENGTH, false);
  g_layer.busy = false;
  if (g_layer.setting.quiet) return;
  UnitRecord& unit = g_layer.units[number];
  bool plain = operand_form();
  std::size_t length = static_cast<std::size_t>(plain ? chars::LENOCC(field, width) : width);
  // A failure is kept for the normal end, which must not report success.
  if (int error = put_echo(unit.stream, !plain, field, length)) note_store_error(unit, error);
}

}  // namespace recordio
