// Runs of whole lines handed over as they stand in the source's buffer: the
// Line reads of those lines and the Line writes that copy them unchanged,
// done as one transfer.

#include "layer.hpp"

namespace recordio {

BufferedText buffered_text(int number) {
  const UnitRecord& unit = g_layer.units[number];
  if (!unit.connected || unit.end_of_file) return {};
  const Stream& stream = unit.stream;
  return {stream.buffer + stream.start, unread(stream)};
}

void pass_lines(int source_number, int output_number, const PassedLines& lines) {
  // The Line reads: the safe point of their start, the state of the last.
  begin_line_operation(source_number, true);
  check_pending_signal();
  UnitRecord& source = g_layer.units[source_number];
  source.writing = false;
  Stream& input = source.stream;
  const char* text = input.buffer + input.start;
  input.start += lines.whole + lines.line;
  end_operation();
  if (output_number < 0) return;

  // The Line writes: the switch of the first, a failure to hand bytes over
  // reported as theirs, the state of the last. The kept bytes of the last
  // line follow the whole lines in the buffer.
  begin_line_operation(output_number, false);
  UnitRecord& unit = g_layer.units[output_number];
  if (!unit.writing && !switch_to_writing(unit)) fatal_report(CANT_WRITE_FILE, "write start");
  std::size_t written = lines.whole + (lines.line != 0 ? lines.kept : 0);
  int error = put_bytes(unit.stream, text, written);
  if (error == 0 && lines.line != 0) {
    error = put_bytes(unit.stream, "\n", 1);
    ++written;
  }
  if (error != 0) fatal_report(error, "write");
  unit.position += static_cast<off_t>(written);
  end_operation();
}

}  // namespace recordio
