#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "source_form.hpp"
#include "text_field.hpp"
#include "unchanged_lines.hpp"
#include "unit_selection.hpp"
#include "written_names.hpp"

namespace splitter {

// What the command line asks of the units: which of them are written (and
// echoed), or that they are listed instead.
struct UnitChoices {
  std::span<char*> extract_names;  // none: every unit
  bool list = false;
};

// What runs on from one source to the next: the count of units, which
// numbers the nameless ones, the names written so far, and the NAMEs that
// have picked a unit; the fields are the run's working space.
struct RunState {
  chars::TextField<chars::LINE_WIDTH> source_line;
  chars::TextField<chars::LINE_WIDTH> normalised;
  // The file name of the unit whose header was read last: its first
  // output_length bytes.
  char output_name[chars::NAME_WIDTH];
  std::size_t output_length = 0;
  LinesToPass passed;
  std::int32_t unit_count = 0;
  WrittenNames written;
  UnitSelection selection;
  bool list = false;
  // The source as a listing names it.
  std::string_view source_name;
};

// How a pass copies lines: runs of lines that need no change straight from
// the source's buffer, or every line through its own read and write. The
// files and echo lines are the same either way.
enum class Copying { Spans, LineByLine };

// One pass over the fixed-form source connected to SOURCE_UNIT; both units
// are closed at its end, so the next source starts with nothing connected.
// Returns whether it held a unit.
bool split_source(RunState& run, Copying copying = Copying::Spans);

// Where both drivers' listing lines go: standard output.
void put_listing_piece(void* context, const char* text, std::size_t length);

// A source operand of "-" is standard input itself; every other operand
// names a file by its exact bytes.
inline bool names_standard_input(std::string_view operand) { return operand == "-"; }

// Splits each source in turn into one file per unit and ends the process;
// never returns. Without sources, the name of the one source is read from
// standard input. In the operand form (the record layer's run setting) a
// source that cannot be opened or read is reported and the next one taken.
// `directory` is the output directory as given, or null for the current one.
// A NAME that picked no unit in the whole run gets its line on standard
// error at the end, and the status is then 1.
[[noreturn]] void run_driver(std::span<char* const> sources, FormChoice form, const char* directory,
                             UnitChoices choices = {});

// The end of a run: the lines for the NAMEs that picked nothing, then the
// normal end, with status 1 if there were any.
[[noreturn]] void end_run(const UnitSelection& selection);

}  // namespace splitter
