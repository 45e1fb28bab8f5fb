#include <cstring>

#include "layer.hpp"

namespace recordio {
namespace {

using chars::NAME_WIDTH;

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

// Blanks that pad a name to its field when the echo line cannot be
// assembled in the stream's buffer.
constexpr char BLANKS[NAME_WIDTH + 1] =
    "                                                                "
    "                                                                "
    "                                                                "
    "                                                                ";

// The longest echo line of a name that fits its field.
constexpr std::size_t FIELD_RECORD = NAME_WIDTH + 2;

// One echo line: a blank first when `padded`, the name as a terminal may
// show it, blanks up to the field's width when `padded`, a line end.
int put_echo(Stream& stream, bool padded, const char* text, std::size_t length) {
  std::size_t padding = padded && length < static_cast<std::size_t>(NAME_WIDTH) ? NAME_WIDTH - length : 0;
  std::size_t record_length = (padded ? 1 : 0) + length + padding + 1;
  int error = 0;
  // Room for the line is kept after the one before (below), so that a
  // flush, which may wait for room, comes after the line is held: a signal
  // during that wait then still hands over the name of the file just made.
  if (record_length > stream.size - stream.end) error = flush(stream);
  if (record_length <= stream.size) {
    // Assembled straight in the stream's buffer; a terminal is shown each
    // line at once.
    // A padded name is laid over a whole field of blanks: a fill of fixed
    // width is cheaper than one of the name's.
    char* record = stream.buffer + stream.end;
    if (padded) *record++ = ' ';
    if (padding != 0) std::memset(record, ' ', NAME_WIDTH);
    std::memcpy(record, text, length);
    if (g_layer.print_terminal) show_on_terminal(record, length, record);
    record[length + padding] = '\n';
    stream.end += record_length;
    if (stream.line_buffered || stream.size - stream.end < FIELD_RECORD) {
      int flushed = flush(stream);
      if (error == 0) error = flushed;
    }
    return error;
  }
  if (padded) error = put_bytes(stream, " ", 1);
  int rest = g_layer.print_terminal ? put_shown(stream, text, length) : put_bytes(stream, text, length);
  if (error == 0) error = rest;
  rest = put_bytes(stream, BLANKS, padding);
  if (error == 0) error = rest;
  rest = put_bytes(stream, "\n", 1);
  return error != 0 ? error : rest;
}

}  // namespace

// The name arrives as its text: padding it here, rather than keeping a
// blank-padded field for it, spares every unit a field to fill and a search
// for the name's end.
void value_write(int number, const char* name, std::size_t length) {
  begin_operation(number, LIST_FORMAT, LIST_FORMAT_LENGTH, false);
  g_layer.busy = false;
  if (g_layer.setting.quiet) return;
  UnitRecord& unit = g_layer.units[number];
  // After a failure nothing more is written, so that the names standard
  // output took are the first ones, without a gap.
  if (unit.store_error != 0) return;
  // A failure is kept: the operand form ends before its next output, the
  // form without operands at its normal end, which must not report success.
  if (int error = put_echo(unit.stream, !operand_form(), name, length)) note_store_error(unit, error);
}

}  // namespace recordio
