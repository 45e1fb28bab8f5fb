#include <cstring>

#include "chars.hpp"

#include "layer.hpp"

namespace recordio {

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
    record[text] = '\n';
    stream.end += length;
    if (stream.line_buffered) {
      int flushed = flush(stream);
      if (error == 0) error = flushed;
    }
  } else {
    error = put_bytes(stream, field, text);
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
    record[width + 1] = '\n';
    stream.end += length;
    if (stream.line_buffered) {
      int flushed = flush(stream);
      if (error == 0) error = flushed;
    }
  } else {
    error = put_bytes(stream, " ", 1);
    int rest = put_bytes(stream, field, static_cast<std::size_t>(width));
    if (error == 0) error = rest;
    rest = put_bytes(stream, "\n", 1);
    if (error == 0) error = rest;
  }
  // A failure is kept for the normal end, which must not report success.
  if (error != 0) note_store_error(unit, error);
}

}  // namespace recordio
