// The splitting driver: one pass over each source, one line at a time. At
// every unit header the current output file is closed and the next one is
// connected and echoed; every line from a source's first header on goes to
// the current output file without its trailing blanks. Runs of lines that
// need no change go over as they stand in the source's buffer. A carriage
// return before the line end belongs to the line end for the header and
// interface tests and the name, but is written with the line.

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

// Connects and echoes the output named in `run.output_name`. In the operand
// form a name already written in this run gets its next free suffix.
void open_output(RunState& run) {
  char* field = run.output_name.data();
  if (!recordio::run_setting().operand_form) {
    recordio::connect(name_field_request(OUTPUT_UNIT, field, recordio::Status::Unknown, recordio::Role::Output));
    recordio::value_write(recordio::PRINT_UNIT, field, NAME_WIDTH);
    return;
  }
  constexpr std::size_t EXTENSION_LENGTH = sizeof EXTENSION - 1;
  std::size_t stem = static_cast<std::size_t>(chars::LENOCC(field, NAME_WIDTH)) - EXTENSION_LENGTH;
  std::size_t length = 0;
  const char* name = run.written.name_for(field, stem, EXTENSION, EXTENSION_LENGTH, &length);
  if (name == nullptr) recordio::memory_exhausted();
  recordio::connect({.unit = OUTPUT_UNIT,
                     .name = name,
                     .length = static_cast<int>(length),
                     .status = recordio::Status::Unknown,
                     .role = recordio::Role::Output});
  if (!run.written.note_written()) recordio::memory_exhausted();
  recordio::value_write(recordio::PRINT_UNIT, name, static_cast<int>(length));
}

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
    bool cut = false;
    if (recordio::line_read(SOURCE_UNIT, line, LINE_WIDTH, &stored, &cut) != recordio::ReadResult::Line) break;
    // Past the stored bytes the field is blank, so the end is looked for there.
    int length = chars::LENOCC(line, stored);
    // The tests see a carriage return before the line end as a blank.
    bool carriage_return = !cut && stored > 0 && line[stored - 1] == '\r';
    if (carriage_return) line[stored - 1] = ' ';
    int tested = carriage_return ? chars::LENOCC(line, stored) : length;
    HeaderVerdict verdict;
    InterfaceStatement statement = InterfaceStatement::Other;
    if (!interface_depth.inside()) verdict = recognise_header(line, run.normalised.data(), tested);
    if (!verdict.is_header) statement = classify_interface_statement(line, tested);
    if (carriage_return) line[stored - 1] = '\r';
    if (verdict.is_header) {
      recordio::close(OUTPUT_UNIT, false);
      header_seen = true;
      run.unit_count = static_cast<std::int32_t>(static_cast<std::uint32_t>(run.unit_count) + 1u);
      if (derive_output_name(run.normalised.data(), verdict.name_start, run.unit_count, run.output_name.data()))
        recordio::note_numbered_name_write();
      open_output(run);
    } else {
      interface_depth.follow(statement);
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
    if (n > 0) std::memcpy(text + length, piece.data(), n);
    length += n;
  }
  recordio::write_warning(text, length);
}

// The run's state for the whole process: kept outside any function, so that
// no call has to unwind it (which would bring in the C++ run-time library),
// and its table of names is given back at exit.
RunState g_run;

}  // namespace

void run_driver(std::span<char* const> sources, FormChoice form, const char* directory) {
  RunState& run = g_run;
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
    if (names_standard_input(source)) {
      recordio::connect_standard_input(SOURCE_UNIT);
    } else if (recordio::connect({.unit = SOURCE_UNIT,
                                  .name = source.data(),
                                  .length = static_cast<int>(source.size()),
                                  .status = recordio::Status::Old,
                                  .role = recordio::Role::Source,
                                  .error_return = recordio::run_setting().operand_form}) != 0) {
      continue;  // reported; the run goes on with the next source
    }
    bool fixed = form_of(source, true, form) == SourceForm::Fixed;
    std::uint64_t failures = recordio::source_failures();
    bool found = split_in_form(run, source, true, form, directory);
    // A source that could not be read to its end has been reported as such.
    if (!found && recordio::source_failures() == failures) warn_no_unit(source, fixed);
  }
  recordio::normal_end("", 0);
}

}  // namespace splitter
