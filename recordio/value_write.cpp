#include <cstring>

#include "chars.hpp"

#include "layer.hpp"

namespace recordio {
namespace {

// A stream too small for a whole echo line (one without a buffer) takes
// the name a piece at a time.
int put_shown(Stream& stream, const char* field, std::size_t width) {
  char shown[256];
  int error = 0;
  for (std::size_t at = 0; at < width; at += sizeof shown) {
    std::size_t piece = width - at < sizeof shown ? width - at : sizeof shown;
    show_on_terminal(field + at, piece, shown);
    int failed = put_bytes(stream, shown, piece);
    if (error == 0) error = failed;
  }
  return error;
}

}  // namespace

namespace {

// Operand form: the field's text as it stands and a line end.
int write_plain(Stream& stream, const char* field, int width) {
  std::size_t text = static_cast<std::size_t>(chars::LENOCC(field, width));
  std::size_t length = text + 1;
  int error = 0;
  if (length > stream.size - stream.end) error = flush(stream);
  if (length <= stream.size) {
    char* record = stream.buffer + stream.end;
    std::memcpy(record, field, text);
    if (g_layer.print_terminal) show_on_terminal(record, text, record);
    record[text] = '\n';
    stream.end += length;
    if (stream.line_buffered) {
      int flushed = flush(stream);
      if (error == 0) error = flushed;
    }
  } else {
    error = g_layer.print_terminal ? put_shown(stream, field, text) : put_bytes(stream, field, text);
    int rest = put_bytes(stream, "\n", 1);
    if (error == 0) error = rest;
  }
  return error;
}

}  // namespace

// One echo line: a blank, the whole field with its trailing blanks, a line
// end; in the operand form the name alone.
void value_write(int number, const char* field, int width) {
  begin_operation(number, LIST_FORMAT, LIST_FORMAT_LENGTH, false);
  g_layer.busy = false;
  if (g_layer.setting.quiet) return;
  UnitRecord& unit = g_layer.units[number];
  Stream& stream = unit.stream;
  if (operand_form()) {
    if (int error = write_plain(stream, field, width)) note_store_error(unit, error);
    return;
  }
  std::size_t length = static_cast<std::size_t>(width) + 2;
  int error = 0;
  if (length > stream.size - stream.end) error = flush(stream);
  if (length <= stream.size) {
    // Assembled straight in the stream's buffer; a terminal is shown each
    // line at once.
    char* record = stream.buffer + stream.end;
    record[0] = ' ';
    std::memcpy(record + 1, field, static_cast<std::size_t>(width));
    if (g_layer.print_terminal) show_on_terminal(record + 1, static_cast<std::size_t>(width), record + 1);
    record[width + 1] = '\n';
    stream.end += length;
    if (stream.line_buffered) {
      int flushed = flush(stream);
      if (error == 0) error = flushed;
    }
  } else {
    error = put_bytes(stream, " ", 1);
    int rest = g_layer.print_terminal ? put_shown(stream, field, static_cast<std::size_t>(width))
                                      : put_bytes(stream, field, static_cast<std::size_t>(width));
    if (error == 0) error = rest;
    rest = put_bytes(stream, "\n", 1);
    if (error == 0) error = rest;
  }
  // A failure is kept for the normal end, which must not report success.
  if (error != 0) note_store_error(unit, error);
}

}  // namespace recordio
