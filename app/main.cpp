// Process entry: prepare the record layer and the signal handlers, read the
// command line, then hand the run to the splitting driver, which ends the
// process itself.

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <string_view>
#include <unistd.h>

#include "command_line.hpp"
#include "driver.hpp"
#include "recordio.hpp"
#include "run_setup.hpp"

namespace {

constexpr std::string_view HINT = "Try 'unitsplit --help'.\n";

// Nothing has been read or written for the run yet, so nothing needs the
// end-of-run closing. Like every command-line error, it belongs to the
// options, which the form without operands never had: a signal ends it as
// a Unix tool's, with or without operands.
[[noreturn]] void command_line_error(std::string_view before, std::string_view subject, std::string_view after,
                                     std::string_view reason = {}) {
  recordio::set_run_setting({.operand_form = true});
  // The subject is a name as given: the message line shows it as a terminal
  // may, and the hint follows.
  char opening[256];
  char closing[512];
  std::size_t open_length = 0, close_length = 0;
  auto add = [](char* text, std::size_t room, std::size_t& length, std::string_view piece) {
    std::size_t n = piece.size() < room - length ? piece.size() : room - length;
    if (n > 0) std::memcpy(text + length, piece.data(), n);
    length += n;
  };
  for (std::string_view piece : {std::string_view("unitsplit: "), before, std::string_view("'")})
    add(opening, sizeof opening, open_length, piece);
  for (std::string_view piece : {std::string_view("'"), after, reason, std::string_view("\n"), HINT})
    add(closing, sizeof closing, close_length, piece);
  recordio::write_message(std::string_view(opening, open_length), subject, std::string_view(closing, close_length));
  _exit(2);
}

// getopt_long has said what is wrong.
[[noreturn]] void option_error(const app::CommandLine& line) {
  app::show_held_error(line);
  app::write_all(STDERR_FILENO, HINT);
  _exit(2);
}

[[noreturn]] void show(std::string_view text) {
  if (app::write_all(STDOUT_FILENO, text)) _exit(0);
  const char* reason = std::strerror(errno);
  for (std::string_view piece : {std::string_view("unitsplit: write error: "), std::string_view(reason),
                                 std::string_view("\n")})
    app::write_all(STDERR_FILENO, piece);
  _exit(1);
}

}  // namespace

int main(int argc, char** argv) {
  recordio::hold_start_signals();
  recordio::record_arguments(argc, argv);
  recordio::install_signal_handlers();
  recordio::layer_start();
  std::atexit(recordio::end_of_run_closing);

  app::CommandLine line = app::parse_command_line(argc, argv);
  // The command line tells the form of the run, and so how a signal ends
  // it. Help, the version and a command-line error belong to the options
  // alone, which the form without operands never had: a signal ends them
  // as a Unix tool's.
  const bool runs = line.action == app::CommandLine::Action::Split || line.action == app::CommandLine::Action::OutOfMemory;
  recordio::set_run_setting({.operand_form = !runs || !line.operands.empty(),
                             .quiet = line.quiet,
                             .output_directory = line.directory});
  recordio::release_start_signals();
  switch (line.action) {
    case app::CommandLine::Action::Error: option_error(line);
    case app::CommandLine::Action::Help: show(app::usage_text());
    case app::CommandLine::Action::Version: show(app::version_text());
    case app::CommandLine::Action::OutOfMemory: recordio::memory_exhausted();
    case app::CommandLine::Action::Split: break;
  }
  app::protect_sources(line.operands);
  if (line.directory != nullptr) {
    if (int error = app::enter_output_directory(line.directory))
      command_line_error("cannot use directory ", line.directory, ": ", std::strerror(error));
  }
  splitter::run_driver(line.operands, line.form, line.directory,
                       {.extract_names = line.extract_names, .list = line.list});
  return 0;
}
