// The splitting driver: one pass over each source, one line at a time. At
// every unit header the current output file is closed and the next one is
// connected and echoed; every line from a source's first header on goes to
// the current output file without its trailing blanks. Runs of lines that
// need no change go over as they stand in the source's buffer. A carriage
// return before the line end belongs to the line end for the header and
// interface tests and the name, but is written with the line. A unit that
// is not selected, or is only listed, is read and counted all the same, and
// its lines are passed over in the buffer.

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

// The file name of the unit whose header was just read: as derived, and in
// the operand form the first of it and its suffixed forms not yet written
// in this run. The name is noted as written whether or not this run writes
// the unit, so that names come out as in a full run. It stays valid until
// the next unit's.
std::string_view output_name_of(RunState& run) {
  if (!recordio::run_setting().operand_form) return {run.output_name, run.output_length};
  constexpr std::size_t EXTENSION_LENGTH = sizeof EXTENSION - 1;
  std::size_t length = 0;
  const char* name =
      run.written.name_for(run.output_name, run.output_length - EXTENSION_LENGTH, EXTENSION, EXTENSION_LENGTH, &length);
  if (name == nullptr || !run.written.note_written()) recordio::memory_exhausted();
  return {name, length};
}

// Connects and echoes the output by its exact name.
void open_output(std::string_view name) {
  recordio::connect({.unit = OUTPUT_UNIT,
                     .name = name.data(),
                     .length = static_cast<int>(name.size()),
                     .status = recordio::Status::Unknown,
                     .role = recordio::Role::Output});
  recordio::value_write(recordio::PRINT_UNIT, name.data(), name.size());
}

}  // namespace

void put_listing_piece(void*, const char* text, std::size_t length) {
  recordio::text_write(recordio::PRINT_UNIT, text, length);
}

bool split_source(RunState& run, Copying copying) {
  char* line = run.source_line.data();
  InterfaceDepth interface_depth;
  bool header_seen = false;
  // The current unit is written: a header has been seen, and its unit is
  // selected and not only listed.
  bool writing = false;
  PendingListing listed;
  // Lines of the source read so far, counted for a listing only.
  std::uint64_t line_number = 0;
  int stored = 0;
  recordio::ReadResult read = recordio::ReadResult::Line;
  for (;;) {
    if (copying == Copying::Spans) {
      // The lines in the source's buffer that are no header and no
      // interface statement go over from there, cut and trimmed as their
      // fields would be, or are dropped before the first header and in a
      // unit that is not written; they leave the interface depth as it is.
      // The line that ends them takes the exact path below.
      for (;;) {
        recordio::BufferedText buffered = recordio::buffered_text(SOURCE_UNIT);
        run.passed.fields = writing;
        run.passed.counting = run.list;
        lines_to_pass(buffered.text, buffered.length, run.passed);
        if (run.passed.count == 0) break;
        if (run.list) line_number += run.passed.line_ends;
        recordio::pass_lines(SOURCE_UNIT, writing ? OUTPUT_UNIT : -1, run.passed.length, run.passed.kept,
                             run.passed.count);
        if (!run.passed.out_of_room) break;
      }
    }
    bool cut = false;
    read = recordio::line_read(SOURCE_UNIT, line, LINE_WIDTH, &stored, &cut);
    if (read != recordio::ReadResult::Line) break;
    ++line_number;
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
      listed.finish(line_number - 1, run.source_name, put_listing_piece, nullptr);
      run.unit_count = static_cast<std::int32_t>(static_cast<std::uint32_t>(run.unit_count) + 1u);
      DerivedName derived = derive_output_name(run.normalised.data(), verdict.name_start, run.unit_count,
                                               run.output_name);
      run.output_length = derived.length;
      if (derived.numbered) recordio::note_numbered_name_write();
      bool every_unit = run.selection.selects_every_unit() && !run.list;
      std::string_view output = output_name_of(run);
      writing = every_unit || run.selection.selects(unit_name(run.normalised.data(), verdict.name_start), output);
      if (writing && run.list) {
        listed.start(output, verdict.kind, line_number);
        writing = false;
      }
      if (writing) open_output(output);
    } else {
      interface_depth.follow(statement);
    }
    if (writing) recordio::line_write(OUTPUT_UNIT, line, length);
  }
  recordio::close(SOURCE_UNIT, false);
  recordio::close(OUTPUT_UNIT, false);
  // After a failed read the unit ends, as its file would, with the last
  // line read whole.
  listed.finish(line_number, run.source_name, put_listing_piece, nullptr);
  return header_seen;
}

namespace {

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
  recordio::write_message("unitsplit: ", operand,
                          fixed ? ": no program unit found; if it is free form, try --free\n"
                                : ": no program unit found\n");
}

// The run's state for the whole process: kept outside any function, so that
// no call has to unwind it (which would bring in the C++ run-time library),
// and its table of names is given back at exit.
RunState g_run;

}  // namespace

void run_driver(std::span<char* const> sources, FormChoice form, const char* directory, UnitChoices choices) {
  RunState& run = g_run;
  run.selection = UnitSelection(choices.extract_names);
  run.list = choices.list;
  if (sources.empty()) {
    chars::TextField<NAME_WIDTH> source_name;
    recordio::value_read(recordio::INPUT_UNIT, source_name.data(), NAME_WIDTH);
    recordio::connect(name_field_request(SOURCE_UNIT, source_name.data(), recordio::Status::Old,
                                         recordio::Role::Source));
    run.source_name = field_text(source_name.data(), NAME_WIDTH);
    split_in_form(run, run.source_name, false, form, directory);
  }
  for (std::string_view source : sources) {
    // Each source is taken as if its name had been read from standard
    // input, so a failure to open it is reported as that read would leave it.
    recordio::note_value_read(recordio::INPUT_UNIT);
    run.source_name = source;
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
  end_run(run.selection);
}

void end_run(const UnitSelection& selection) {
  std::span<char* const> missing = selection.missing();
  for (const char* name : missing) recordio::write_message(MISSING_NAME_BEFORE, name, MISSING_NAME_AFTER);
  recordio::normal_end("", 0, missing.empty() ? 0 : 1);
}

}  // namespace splitter
