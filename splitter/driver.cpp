// The splitting driver: one pass over each source, one line at a time. At
// every unit header the current output file is closed and the next one is
// connected and echoed; every line from a source's first header on goes to
// the current output file without its trailing blanks. Runs of lines that
// need no change go over as they stand in the source's buffer. A unit that
// is not selected, or is only listed, is read and counted all the same, and
// its lines are passed over in the buffer.

#include "driver.hpp"

#include <cstdint>
#include <cstring>

#include "chars.hpp"
#include "header.hpp"
#include "interface_block.hpp"
#include "line_ends.hpp"
#include "output_name.hpp"
#include "recordio.hpp"
#include "text_field.hpp"
#include "unit_listing.hpp"

namespace splitter {
namespace {

recordio::ConnectRequest name_field_request(int unit, const char* field, recordio::Status status,
                                            recordio::Role role) {
  return {.unit = unit, .name = field, .length = chars::NAME_WIDTH, .name_field = true, .status = status, .role = role};
}

using chars::LINE_WIDTH;
using chars::NAME_WIDTH;
using recordio::OUTPUT_UNIT;
using recordio::SOURCE_UNIT;

// A field's text: without its trailing blanks, up to its first NUL.
std::string_view field_text(const char* field, int width) {
  std::size_t length = static_cast<std::size_t>(chars::LENOCC(field, width));
  const void* nul = std::memchr(field, '\0', length);
  if (nul != nullptr) length = static_cast<std::size_t>(static_cast<const char*>(nul) - field);
  return {field, length};
}

// The unit being listed: its line goes out once its last line is known, at
// the next header or at the end of the source, before the output name of
// the next unit replaces its own.
struct ListedUnitStart {
  bool pending = false;
  UnitKind kind = UnitKind::Subroutine;
  std::uint64_t first = 0;
};

void list_unit(const RunState& run, ListedUnitStart& unit, std::uint64_t last) {
  if (!unit.pending) return;
  unit.pending = false;
  char line[LISTING_LINE_ROOM];
  std::size_t length = format_listing_line(
      {field_text(run.output_name.data(), NAME_WIDTH), unit.kind, unit.first, last, run.source_name}, line);
  recordio::text_write(recordio::PRINT_UNIT, line, length);
}

}  // namespace

void split_source(RunState& run, Copying copying) {
  char* line = run.source_line.data();
  InterfaceDepth interface_depth;
  // The current unit is written: a header has been seen, and its unit is
  // selected and not only listed.
  bool writing = false;
  ListedUnitStart listed;
  // Lines of the source read so far, counted for a listing only.
  std::uint64_t line_number = 0;
  int stored = 0;
  for (;;) {
    if (copying == Copying::Spans) {
      // The lines in the source's buffer that are no header and no
      // interface statement go over from there, cut and trimmed as their
      // fields would be, or are dropped before the first header and in a
      // unit that is not written; they leave the interface depth as it is.
      // The line that ends them takes the exact path below.
      for (;;) {
        recordio::BufferedText buffered = recordio::buffered_text(SOURCE_UNIT);
        lines_to_pass(buffered.text, buffered.length, run.passed);
        if (run.passed.count == 0) break;
        if (run.list) {
          // Every piece is whole lines, each with its line end.
          std::size_t bytes = 0;
          for (std::size_t i = 0; i < run.passed.count; ++i) bytes += run.passed.length[i];
          line_number += count_line_ends(buffered.text, bytes);
        }
        recordio::pass_lines(SOURCE_UNIT, writing ? OUTPUT_UNIT : -1, run.passed.length, run.passed.kept,
                             run.passed.count);
        if (!run.passed.out_of_room) break;
      }
    }
    if (recordio::line_read(SOURCE_UNIT, line, LINE_WIDTH, &stored) != recordio::ReadResult::Line) break;
    ++line_number;
    // Past the stored bytes the field is blank, so the end is looked for there.
    int length = chars::LENOCC(line, stored);
    HeaderVerdict verdict;
    if (!interface_depth.inside()) verdict = recognise_header(line, run.normalised.data(), length);
    if (verdict.is_header) {
      recordio::close(OUTPUT_UNIT, false);
      list_unit(run, listed, line_number - 1);
      run.unit_count = static_cast<std::int32_t>(static_cast<std::uint32_t>(run.unit_count) + 1u);
      if (derive_output_name(run.normalised.data(), verdict.name_start, run.unit_count, run.output_name.data()))
        recordio::note_numbered_name_write();
      writing = run.selection.selects(unit_name(run.normalised.data(), verdict.name_start),
                                      field_text(run.output_name.data(), NAME_WIDTH));
      if (writing && run.list) {
        listed = {true, verdict.kind, line_number};
        writing = false;
      }
      if (writing) {
        recordio::connect(name_field_request(OUTPUT_UNIT, run.output_name.data(), recordio::Status::Unknown,
                                             recordio::Role::Output));
        recordio::value_write(recordio::PRINT_UNIT, run.output_name.data(), NAME_WIDTH);
      }
    } else {
      interface_depth.follow(classify_interface_statement(line, length));
    }
    if (writing) recordio::line_write(OUTPUT_UNIT, line, length);
  }
  recordio::close(SOURCE_UNIT, false);
  recordio::close(OUTPUT_UNIT, false);
  list_unit(run, listed, line_number);
}

void run_driver(std::span<char* const> sources, UnitChoices choices) {
  RunState run;
  run.selection = UnitSelection(choices.extract_names);
  run.list = choices.list;
  if (sources.empty()) {
    chars::TextField<NAME_WIDTH> source_name;
    recordio::value_read(recordio::INPUT_UNIT, source_name.data(), NAME_WIDTH);
    run.source_name = field_text(source_name.data(), NAME_WIDTH);
    recordio::connect(name_field_request(SOURCE_UNIT, source_name.data(), recordio::Status::Old,
                                         recordio::Role::Source));
    split_source(run);
  }
  for (std::string_view source : sources) {
    // Each source is taken as if its name had been read from standard
    // input, so a failure to open it is reported as that read would leave it.
    recordio::note_value_read(recordio::INPUT_UNIT);
    run.source_name = source;
    if (names_standard_input(source))
      recordio::connect_standard_input(SOURCE_UNIT);
    else
      recordio::connect({.unit = SOURCE_UNIT,
                         .name = source.data(),
                         .length = static_cast<int>(source.size()),
                         .status = recordio::Status::Old,
                         .role = recordio::Role::Source});
    split_source(run);
  }
  end_run(run.selection);
}

void end_run(const UnitSelection& selection) {
  std::span<char* const> missing = selection.missing();
  for (const char* name : missing) recordio::write_message(MISSING_NAME_BEFORE, name, MISSING_NAME_AFTER);
  recordio::normal_end("", 0, missing.empty() ? 0 : 1);
}

}  // namespace splitter
