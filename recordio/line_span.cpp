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

void pass_lines(int source_number, int output_number, const std::size_t* length, const std::size_t* kept,
                std::size_t count) {
  // The Line reads: the safe point of their start, the state of the last.
  begin_line_operation(source_number, true);
  check_pending_signal();
  UnitRecord& source = g_layer.units[source_number];
  source.writing = false;
  Stream& input = source.stream;
  const char* text = input.buffer + input.start;
  for (std::size_t i = 0; i < count; ++i) input.start += length[i];
  end_operation();
  if (output_number < 0) return;

  // The Line writes: the switch of the first, a failure to hand bytes over
  // reported as theirs, the state of the last.
  begin_line_operation(output_number, false);
  UnitRecord& unit = g_layer.units[output_number];
  if (!unit.writing && !switch_to_writing(unit)) fatal_report(CANT_WRITE_FILE, "write start");
  for (std::size_t i = 0; i < count; ++i) {
    bool whole = kept[i] == length[i];
    int error = put_bytes(unit.stream, text, kept[i]);
    if (error == 0 && !whole) error = put_bytes(unit.stream, "\n", 1);
    if (error != 0) store_failed(unit, error);
    unit.position += static_cast<off_t>(whole ? kept[i] : kept[i] + 1);
    text += length[i];
  }
  end_operation();
}

}  // namespace recordio
