#include "command_line.hpp"

#include <cstring>

namespace app {
namespace {

constexpr std::string_view USAGE =
    "Usage: unitsplit [-C DIR] [-e NAME]... [--list] [--] [FILE...]\n"
    "Split fixed-form Fortran sources into one file per program unit, named\n"
    "after the unit in lower case with \".f\" (z00001.f and so on for a unit\n"
    "without a name), and print the name of each file as it is opened.\n"
    "\n"
    "Each FILE is split in turn; a FILE of \"-\" is standard input itself.\n"
    "Without FILE, the name of one source file is read from standard input.\n"
    "\n"
    "  -C DIR, --directory=DIR  write the output files in DIR; source names\n"
    "                           stay relative to the starting directory\n"
    "  -e NAME, --extract=NAME  write only the units named NAME (in any case)\n"
    "                           or whose file is NAME; repeatable\n"
    "      --list               write nothing; print a line for each unit:\n"
    "                           OUTPUT, KIND, FIRST and LAST line, SOURCE\n"
    "  -h, --help               show this text and exit\n"
    "      --version            show the version and exit\n"
    "  --                       end of options: every later argument is a FILE\n"
    "\n"
    "Exit status: 0 when every source was split, 1 after a failure while\n"
    "splitting or when a NAME picked no unit, 2 for a command-line error.\n";

static_assert(LONGEST_OPERAND == 256, "the message below names the limit");

CommandLine error(std::string_view before, std::string_view subject, std::string_view after = {}) {
  CommandLine line;
  line.action = CommandLine::Action::Error;
  line.before = before;
  line.subject = subject;
  line.after = after;
  return line;
}

CommandLine action(CommandLine::Action what) {
  CommandLine line;
  line.action = what;
  return line;
}

}  // namespace

std::string_view usage_text() { return USAGE; }

// Options act in the order given: --help before an unknown option shows the
// help, after it the error.
CommandLine parse_command_line(int argc, char** argv) {
  CommandLine line;
  // Each NAME goes to the next slot from argv[1] on: an option took up at
  // least one slot for each NAME, and those slots have been read.
  std::size_t names = 0;
  auto extract = [&](char* name) { argv[1 + names++] = name; };
  int at = 1;
  for (; at < argc; ++at) {
    const char* argument = argv[at];
    std::string_view text = argument;
    if (text == "--") {
      ++at;
      break;
    }
    if (text.size() < 2 || text[0] != '-') break;  // an operand, "-" included

    if (text.starts_with("--")) {
      // (Views are cut by hand: substr would bring in the C++ run-time
      // library for an exception that cannot happen here.)
      std::size_t equals = text.find('=');
      bool has_value = equals != std::string_view::npos;
      std::string_view option(argument, has_value ? equals : text.size());
      if (option == "--directory" || option == "--extract") {
        char* value = nullptr;
        if (has_value) {
          value = argv[at] + equals + 1;
        } else if (at + 1 < argc) {
          value = argv[++at];
        } else {
          return error("option ", option, " requires an argument");
        }
        if (option == "--directory")
          line.directory = value;
        else
          extract(value);
      } else if (option == "--list") {
        if (has_value) return error("option ", option, " doesn't allow an argument");
        line.list = true;
      } else if (option == "--help" || option == "--version") {
        if (has_value) return error("option ", option, " doesn't allow an argument");
        return action(option == "--help" ? CommandLine::Action::Help : CommandLine::Action::Version);
      } else {
        return error("unrecognized option ", text);
      }
      continue;
    }

    // One or more short options together; -C and -e take the rest as their value.
    for (std::size_t i = 1; i < text.size(); ++i) {
      char letter = text[i];
      if (letter == 'h') return action(CommandLine::Action::Help);
      if (letter != 'C' && letter != 'e') return error("invalid option -- ", std::string_view(argument + i, 1));
      char* value = nullptr;
      if (i + 1 < text.size()) {
        value = argv[at] + i + 1;
      } else if (at + 1 < argc) {
        value = argv[++at];
      } else {
        return error("option requires an argument -- ", letter == 'C' ? "C" : "e");
      }
      if (letter == 'C')
        line.directory = value;
      else
        extract(value);
      break;
    }
  }

  // A program started with no arguments at all, not even its name, has no
  // operands either.
  if (at > argc) at = argc;
  line.operands = std::span<char* const>(argv + at, static_cast<std::size_t>(argc - at));
  if (names > 0) line.extract_names = std::span<char*>(argv + 1, names);
  for (const char* operand : line.operands)
    if (std::strlen(operand) > LONGEST_OPERAND) return error("operand longer than 256 bytes: ", operand);
  return line;
}

}  // namespace app
