#pragma once
// The command line: unitsplit [-q] [-C DIR] [--free|--fixed] [-e NAME]...
// [--list] [--] [FILE...], read by
// getopt_long: options and operands in any order (none after "--", and none
// after the first operand when POSIXLY_CORRECT is set), long options by any
// unambiguous abbreviation. Everything here points into the argument vector.

#include <span>
#include <string_view>

#include "source_form.hpp"

namespace app {

struct CommandLine {
  enum class Action { Split, Help, Version, Error, OutOfMemory };
  Action action = Action::Split;
  // Where the outputs go; null for the current directory.
  const char* directory = nullptr;
  // -q, --quiet: no names on standard output.
  bool quiet = false;
  // --free, --fixed: the form of every source, the last of them given.
  splitter::FormChoice form = splitter::FormChoice::ByName;
  // The sources in order, each the exact bytes of its operand ("-" is
  // standard input); none means the name is read from standard input.
  std::span<char* const> operands;
  // The NAMEs of -e and --extract, in the order given; none selects every
  // unit.
  std::span<char*> extract_names;
  // --list: each unit the run would write is listed instead.
  bool list = false;
  // For Error: a pipe or file holding what getopt_long said, or -1 when it
  // said it on standard error itself.
  int held_error = -1;
};

// Reads the arguments only; nothing is looked up, and nothing is opened but,
// when getopt_long finds an error, a pipe or memory file for its message. The vector is put in getopt_long's order
// (options first). For Error, getopt_long's line, after "unitsplit: "
// whatever the program's path, waits for show_held_error; the caller adds
// the hint and the status. OutOfMemory comes with the operands, which tell
// how the run reports it.
CommandLine parse_command_line(int argc, char** argv);

// Writes the line getopt_long said for Error on standard error.
void show_held_error(const CommandLine& line);

// The short usage text that --help prints, and what --version prints.
std::string_view usage_text();
std::string_view version_text();

}  // namespace app
