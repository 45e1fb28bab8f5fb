#pragma once
// The command line: unitsplit [-C DIR] [-e NAME]... [--list] [--] [FILE...]. Options come first;
// the first operand, or "--", ends them. Everything here points into the
// argument vector: the binary needs no heap and no C++ run-time library.

#include <span>
#include <string_view>

namespace app {

// Longest operand: what the source-name field holds.
constexpr std::size_t LONGEST_OPERAND = 256;

struct CommandLine {
  enum class Action { Split, Help, Version, Error };
  Action action = Action::Split;
  // Where the outputs go; null for the current directory.
  const char* directory = nullptr;
  // The sources in order, each the exact bytes of its operand ("-" is
  // standard input); none means the name is read from standard input.
  std::span<char* const> operands;
  // The NAMEs of -e and --extract, in the order given; none selects every
  // unit. They are kept in slots of the argument vector that the options
  // before them took up.
  std::span<char*> extract_names;
  // --list: each unit the run would write is listed instead.
  bool list = false;
  // For Error: `before`, then `subject` in quotes, then `after`.
  std::string_view before;
  std::string_view subject;
  std::string_view after;
};

// Reads the arguments only; nothing is opened, written or looked up.
CommandLine parse_command_line(int argc, char** argv);

// The short usage text that --help prints.
std::string_view usage_text();

}  // namespace app
