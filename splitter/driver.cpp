// The splitting driver: one pass over the source, one line at a time. At
// every unit header the current output file is closed and the next one is
// connected and echoed; every line from the first header on goes to the
// current output file without its trailing blanks.

#include "driver.hpp"

#include <cstdint>

#include "chars.hpp"
#include "header.hpp"
#include "interface_block.hpp"
#include "output_name.hpp"
#include "recordio.hpp"
#include "text_field.hpp"

namespace splitter {

void run_driver() {
  using chars::LINE_WIDTH;
  using chars::NAME_WIDTH;
  using recordio::OUTPUT_UNIT;
  using recordio::SOURCE_UNIT;

  chars::TextField<NAME_WIDTH> source_name;
  chars::TextField<LINE_WIDTH> source_line;
  chars::TextField<LINE_WIDTH> normalised;
  chars::TextField<NAME_WIDTH> output_name;
  std::int32_t unit_count = 0;

  recordio::value_read(recordio::INPUT_UNIT, source_name.data(), NAME_WIDTH);
  recordio::connect(SOURCE_UNIT, source_name.data(), NAME_WIDTH, recordio::Status::Old, false);

  InterfaceDepth interface_depth;
  int stored = 0;
  while (recordio::line_read(SOURCE_UNIT, source_line.data(), LINE_WIDTH, &stored) ==
         recordio::ReadResult::Line) {
    // Past the stored bytes the field is blank, so the end is looked for there.
    int length = chars::LENOCC(source_line.data(), stored);
    HeaderVerdict verdict;
    if (!interface_depth.inside()) verdict = recognise_header(source_line.data(), normalised.data(), length);
    if (verdict.is_header) {
      recordio::close(OUTPUT_UNIT, false);
      unit_count = static_cast<std::int32_t>(static_cast<std::uint32_t>(unit_count) + 1u);
      if (derive_output_name(normalised.data(), verdict.name_start, unit_count, output_name.data()))
        recordio::note_numbered_name_write();
      recordio::connect(OUTPUT_UNIT, output_name.data(), NAME_WIDTH, recordio::Status::Unknown, false);
      recordio::value_write(recordio::PRINT_UNIT, output_name.data(), NAME_WIDTH);
    } else {
      interface_depth.follow(classify_interface_statement(source_line.data(), length));
      if (unit_count == 0) continue;
    }
    recordio::line_write(OUTPUT_UNIT, source_line.data(), length);
  }

  recordio::close(SOURCE_UNIT, false);
  recordio::close(OUTPUT_UNIT, false);
  recordio::normal_end("", 0);
}

}  // namespace splitter
