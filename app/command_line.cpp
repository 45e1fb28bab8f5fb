#include "command_line.hpp"

#include <fcntl.h>
#include <getopt.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "recordio.hpp"
#include "run_setup.hpp"

namespace app {
namespace {

constexpr std::string_view USAGE =
    "Usage: unitsplit [-q] [-C DIR] [--free|--fixed] [-e NAME]... [--list] [FILE...]\n"
    "Split Fortran sources into one file per program unit, named after the\n"
    "unit in lower case (z00001 and so on for a unit without a name), and\n"
    "print the name of each file as it is opened. Fixed-form units get \".f\";\n"
    "a FILE ending in .f90 .f95 .f03 .f08 .f18 (or in capitals) is free form,\n"
    "split losslessly into modules, submodules, programs and external\n"
    "procedures, each with the FILE's own extension.\n"
    "\n"
    "Each FILE is split in turn; a FILE of \"-\" is standard input itself. A\n"
    "name already written in this run gets .2, .3, ... before its extension.\n"
    "Shown on a terminal, a name's control bytes appear as \"?\"; pipes and\n"
    "files get its exact bytes.\n"
    "A FILE that cannot be opened or read is reported and the next one split.\n"
    "Without FILE, the name of one source file is read from standard input,\n"
    "as in version 1.0 (258-byte name lines, reports of several lines).\n"
    "\n"
    "  -C DIR, --directory=DIR  write the output files in DIR; source names\n"
    "                           stay relative to the starting directory\n"
    "  -q, --quiet              print no names\n"
    "      --free, --fixed      read every source in that form (the last wins)\n"
    "  -e NAME, --extract=NAME  write only the units named NAME (in any case)\n"
    "                           or whose file is NAME; repeatable\n"
    "      --list               write nothing; print a line for each unit:\n"
    "                           OUTPUT, KIND, FIRST and LAST line, SOURCE\n"
    "  -h, --help               show this text and exit\n"
    "      --version            show the version and exit\n"
    "  --                       end of options: every later argument is a FILE\n"
    "Options and FILEs may come in any order (options first when\n"
    "POSIXLY_CORRECT is set); long options may be abbreviated.\n"
    "\n"
    "Exit status: 0 when every source was split, 1 after a failure (a message\n"
    "\"unitsplit: FILE: ...\" or \"unitsplit: OUT: ...\") or when a NAME picked\n"
    "no unit, 2 for a command-line error;\n"
    "with FILEs, SIGINT, SIGTERM, SIGHUP or SIGQUIT completes the file\n"
    "being written and ends the process by that signal (128 + its number).\n";

constexpr std::string_view VERSION =
    "unitsplit " UNITSPLIT_VERSION "\n"
    "Copyright (c) 2026 The unitsplit developers\n"
    "License: MIT <https://opensource.org/licenses/MIT>; see the LICENSE file.\n";

constexpr char SHORT_OPTIONS[] = "C:e:hq";
constexpr int VERSION_OPTION = 256;
constexpr int FREE_OPTION = 257;
constexpr int FIXED_OPTION = 258;
constexpr int LIST_OPTION = 259;
constexpr option LONG_OPTIONS[] = {
    {"directory", required_argument, nullptr, 'C'},
    {"extract", required_argument, nullptr, 'e'},
    {"fixed", no_argument, nullptr, FIXED_OPTION},
    {"free", no_argument, nullptr, FREE_OPTION},
    {"help", no_argument, nullptr, 'h'},
    {"list", no_argument, nullptr, LIST_OPTION},
    {"quiet", no_argument, nullptr, 'q'},
    {"version", no_argument, nullptr, VERSION_OPTION},
    {nullptr, 0, nullptr, 0},
};

// getopt_long writes its messages on standard error itself, quoting the
// option as given. When it will say something they are held while the
// command line is read, and shown once the run's signal endings are in
// place, so that a stalled standard error cannot hold a signal off; a
// terminal must not act on the control bytes of such an argument, so there
// each of them shows as '?'. They are held in a pipe that takes them
// whole, or, for an argument longer than a pipe holds, in a memory file.
class HeldMessages {
 public:
  // Holds nothing unless `wanted`.
  HeldMessages(bool wanted, std::size_t longest_argument) {
    if (!wanted) return;
    // Room for the message around the argument, or the possibilities of
    // an ambiguous option.
    constexpr std::size_t AROUND = 1024;
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) == 0) {
      int room = fcntl(ends[1], F_GETPIPE_SZ);
      if (room > 0 && longest_argument + AROUND <= static_cast<std::size_t>(room)) {
        held_ = ends[0];
        writer_ = ends[1];
      } else {
        close(ends[0]);
        close(ends[1]);
      }
    }
    if (held_ < 0) held_ = writer_ = memfd_create("unitsplit-options", MFD_CLOEXEC);
    if (held_ < 0) return;
    saved_ = fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 0);
    if (saved_ < 0 || dup2(writer_, STDERR_FILENO) < 0) {
      // getopt_long then writes on standard error itself.
      restore();
      if (writer_ != held_) close(writer_);
      close(held_);
      held_ = writer_ = -1;
    }
  }
  HeldMessages(const HeldMessages&) = delete;
  HeldMessages& operator=(const HeldMessages&) = delete;
  // No destructor: release() is always called, and one would make the
  // system calls in its scope need the C++ run-time's unwinding.
  //
  // Puts standard error back; what getopt_long wrote can be read from the
  // start of the descriptor returned, which passes to the caller (-1 when
  // it wrote on standard error itself).
  int release() {
    if (held_ < 0) return -1;
    restore();
    if (held_ == writer_) {
      lseek(held_, 0, SEEK_SET);
    } else {
      close(writer_);
    }
    int held = held_;
    held_ = writer_ = -1;
    return held;
  }

 private:
  void restore() {
    if (saved_ < 0) return;
    dup2(saved_, STDERR_FILENO);
    close(saved_);
    saved_ = -1;
  }
  int held_ = -1;
  int writer_ = -1;
  int saved_ = -1;
};

// Whether getopt_long will find an error in the command line before help
// or the version is asked for (options act in the order given): only then
// has it something to say. Read as the parse reads it, saying nothing.
bool will_say_something(int argc, char** argv) {
  opterr = 0;
  optind = 0;
  for (int option; (option = getopt_long(argc, argv, SHORT_OPTIONS, LONG_OPTIONS, nullptr)) != -1;) {
    if (option == '?' || option == ':') return true;
    if (option == 'h' || option == VERSION_OPTION) return false;
  }
  return false;
}

std::size_t longest_argument(int argc, char** argv) {
  std::size_t longest = 0;
  for (int i = 1; i < argc; ++i) longest = std::max(longest, std::strlen(argv[i]));
  return longest;
}

CommandLine action(CommandLine::Action what) {
  CommandLine line;
  line.action = what;
  return line;
}

}  // namespace

std::string_view usage_text() { return USAGE; }
std::string_view version_text() { return VERSION; }

// Options act in the order given: --help before an unknown option shows the
// help, after it the error.
CommandLine parse_command_line(int argc, char** argv) {
  CommandLine line;
  // A program started with no arguments at all, not even its name, has no
  // operands either.
  if (argc < 1) return line;
  // getopt_long names the program by argv[0] in its messages.
  char* program = argv[0];
  char name[] = "unitsplit";
  argv[0] = name;
  const bool says_something = will_say_something(argc, argv);
  opterr = 1;
  // The parse starts again from the first argument, as if none had been
  // read.
  optind = 0;
  // The NAMEs of -e, at most one for every argument.
  char** names = nullptr;
  std::size_t name_count = 0;
  // Out of memory for them: told once the form of the run is known.
  bool names_lost = false;
  HeldMessages messages(says_something, says_something ? longest_argument(argc, argv) : 0);
  CommandLine::Action ending = CommandLine::Action::Split;
  for (int option; ending == CommandLine::Action::Split &&
                   (option = getopt_long(argc, argv, SHORT_OPTIONS, LONG_OPTIONS, nullptr)) != -1;) {
    switch (option) {
      case 'C': line.directory = optarg; break;
      case 'q': line.quiet = true; break;
      case 'e':
        if (names == nullptr && !names_lost)
          names = static_cast<char**>(std::malloc(static_cast<std::size_t>(argc) * sizeof(char*)));
        if (names == nullptr)
          names_lost = true;
        else
          names[name_count++] = optarg;
        break;
      case LIST_OPTION: line.list = true; break;
      case FREE_OPTION: line.form = splitter::FormChoice::Free; break;
      case FIXED_OPTION: line.form = splitter::FormChoice::Fixed; break;
      case 'h': ending = CommandLine::Action::Help; break;
      case VERSION_OPTION: ending = CommandLine::Action::Version; break;
      default: ending = CommandLine::Action::Error; break;
    }
  }
  const int held = messages.release();
  argv[0] = program;
  if (ending != CommandLine::Action::Split) {
    std::free(names);
    CommandLine ended = action(ending);
    if (ending == CommandLine::Action::Error)
      ended.held_error = held;
    else if (held >= 0)
      close(held);
    return ended;
  }
  if (held >= 0) close(held);
  line.operands = std::span<char* const>(argv + optind, static_cast<std::size_t>(argc - optind));
  if (names_lost) line.action = CommandLine::Action::OutOfMemory;
  if (name_count > 0) line.extract_names = std::span<char*>(names, name_count);
  return line;
}

void show_held_error(const CommandLine& line) {
  const int held = line.held_error;
  if (held < 0) return;
  const bool terminal = recordio::messages_on_terminal();
  // Each byte is shown once the next has come: the last, getopt_long's own
  // line end, stays; any other control byte came with the argument.
  char text[4097];
  std::size_t kept = 0;
  for (ssize_t n; (n = read(held, text + kept, sizeof text - kept)) > 0 || (n < 0 && errno == EINTR);) {
    if (n < 0) continue;
    std::size_t length = kept + static_cast<std::size_t>(n);
    if (terminal) {
      for (std::size_t i = 0; i + 1 < length; ++i)
        if (recordio::is_terminal_control(text[i])) text[i] = '?';
    }
    write_all(STDERR_FILENO, std::string_view(text, length - 1));
    text[0] = text[length - 1];
    kept = 1;
  }
  if (kept == 1) {
    if (terminal && text[0] != '\n' && recordio::is_terminal_control(text[0])) text[0] = '?';
    write_all(STDERR_FILENO, std::string_view(text, 1));
  }
  close(held);
}

}  // namespace app
