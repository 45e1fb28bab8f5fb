// The splitting driver: one pass over each source, one line at a time. At
// every unit header the current output file is closed and the next one is
// connected and echoed; every line from a source's first header on goes to
// the current output file without its trailing blanks. Runs of lines that
// need no change go over as they stand in the source's buffer.

#include "driver.hpp"

#include <cstdint>
#include <cstring>
#include <initializer_list>

#include "chars.hpp"
#include "free_form_driver.hpp"
#include "header.hpp"
#include "interface_block.hpp"
#include "output_name.hpp"
#include "recordio.hpp"
#include "text_field.hpp"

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

}  // namespace

bool split_source(RunState& run, Copying copying) {
  char* line = run.source_line.data();
  InterfaceDepth interface_depth;
  bool header_seen = false;
  int stored = 0;
  for (;;) {
    if (copying == Copying::Spans) {
      // The lines in the source's buffer that are no header and no
      // interface statement go over from there, cut and trimmed as their
      // fields would be, or are dropped before the first header; they leave
      // the interface depth as it is. The line that ends them takes the
      // exact path below.
      for (;;) {
        recordio::BufferedText buffered = recordio::buffered_text(SOURCE_UNIT);
        lines_to_pass(buffered.text, buffered.length, run.passed);
        if (run.passed.count == 0) break;
        recordio::pass_lines(SOURCE_UNIT, header_seen ? OUTPUT_UNIT : -1, run.passed.length, run.passed.kept,
                             run.passed.count);
        if (!run.passed.out_of_room) break;
      }
    }
    if (recordio::line_read(SOURCE_UNIT, line, LINE_WIDTH, &stored) != recordio::ReadResult::Line) break;
    // Past the stored bytes the field is blank, so the end is looked for there.
    int length = chars::LENOCC(line, stored);
    HeaderVerdict verdict;
    if (!interface_depth.inside()) verdict = recognise_header(line, run.normalised.data(), length);
    if (verdict.is_header) {
      recordio::close(OUTPUT_UNIT, false);
      header_seen = true;
      run.unit_count = static_cast<std::int32_t>(static_cast<std::uint32_t>(run.unit_count) + 1u);
      if (derive_output_name(run.normalised.data(), verdict.name_start, run.unit_count, run.output_name.data()))
        recordio::note_numbered_name_write();
      recordio::connect(name_field_request(OUTPUT_UNIT, run.output_name.data(), recordio::Status::Unknown,
                                           recordio::Role::Output));
      recordio::value_write(recordio::PRINT_UNIT, run.output_name.data(), NAME_WIDTH);
    } else {
      interface_depth.follow(classify_interface_statement(line, length));
      if (!header_seen) continue;
    }
    recordio::line_write(OUTPUT_UNIT, line, length);
  }
  recordio::close(SOURCE_UNIT, false);
  recordio::close(OUTPUT_UNIT, false);
  return header_seen;
}

namespace {

std::string_view field_text(const char* field, int width) {
  int length = chars::LENOCC(field, width);
  const void* nul = std::memchr(field, '\0', static_cast<std::size_t>(length));
  if (nul != nullptr) length = static_cast<int>(static_cast<const char*>(nul) - field);
  return std::string_view(field, static_cast<std::size_t>(length));
}

// Splits the source connected to SOURCE_UNIT in its form; whether it held a unit.
bool split_in_form(RunState& run, std::string_view name, bool named_by_operand, FormChoice choice,
                   const char* directory) {
  if (form_of(name, named_by_operand, choice) == SourceForm::Fixed) return split_source(run);
  FreeSource source{.shown_name = name,
                    .extension = free_form_extension(name),
                    .output_directory = directory != nullptr ? directory : "."};
  return split_free_source(run, source) > 0;
}

void warn_no_unit(std::string_view operand, bool fixed) {
  char text[4200];
  std::size_t length = 0;
  for (std::string_view piece : {std::string_view("unitsplit: "), operand,
                                 std::string_view(": no program unit found"),
                                 fixed ? std::string_view("; if it is free form, try --free") : std::string_view(),
                                 std::string_view("\n")}) {
    std::size_t n = piece.size() < sizeof text - length ? piece.size() : sizeof text - length;
    std::memcpy(text + length, piece.data(), n);
    length += n;
  }
  recordio::write_warning(text, length);
}

}  // namespace

void run_driver(std::span<char* const> sources, FormChoice form, const char* directory) {
  RunState run;
  if (sources.empty()) {
    chars::TextField<NAME_WIDTH> source_name;
    recordio::value_read(recordio::INPUT_UNIT, source_name.data(), NAME_WIDTH);
    recordio::connect(name_field_request(SOURCE_UNIT, source_name.data(), recordio::Status::Old,
                                         recordio::Role::Source));
    split_in_form(run, field_text(source_name.data(), NAME_WIDTH), false, form, directory);
  }
  for (std::string_view source : sources) {
    // Each source is taken as if its name had been read from standard
    // input, so a failure to open it is reported as that read would leave it.
    recordio::note_value_read(recordio::INPUT_UNIT);
    if (names_standard_input(source))
      recordio::connect_standard_input(SOURCE_UNIT);
    else
      recordio::connect({.unit = SOURCE_UNIT,
                         .name = source.data(),
                         .length = static_cast<int>(source.size()),
                         .status = recordio::Status::Old,
                         .role = recordio::Role::Source});
    bool fixed = form_of(source, true, form) == SourceForm::Fixed;
    if (!split_in_form(run, source, true, form, directory)) warn_no_unit(source, fixed);
  }
  recordio::normal_end("", 0);
}

}  // namespace splitter
