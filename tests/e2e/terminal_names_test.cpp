// Names on a terminal: a control byte in a name shown as '?' where standard
// output, or standard error, is a pseudo-terminal; the exact bytes through a
// pipe and in the file names.

#include <gtest/gtest.h>
#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "file_support.hpp"
#include "harness.hpp"

namespace e2e {
namespace {

// A pseudo-terminal whose slave passes bytes as they are written (no line
// end mapping), so that what arrives is what the run wrote.
class Terminal {
 public:
  Terminal() {
    master_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master_ < 0) return;
    must(grantpt(master_) != 0 || unlockpt(master_) != 0 ? -1 : 0, "pseudo-terminal set-up");
    const char* name = ptsname(master_);
    must(name == nullptr ? -1 : 0, "ptsname");
    slave_ = open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    must(slave_ < 0 ? -1 : 0, "open terminal");
    termios mode;
    must(tcgetattr(slave_, &mode), "tcgetattr");
    mode.c_oflag &= ~static_cast<tcflag_t>(OPOST);
    must(tcsetattr(slave_, TCSANOW, &mode), "tcsetattr");
  }
  ~Terminal() {
    if (slave_ >= 0) close(slave_);
    if (master_ >= 0) close(master_);
  }
  bool available() const { return master_ >= 0; }
  int slave() const { return slave_; }

  // What the terminal was given, once the run has ended.
  std::string shown() {
    close(slave_);
    slave_ = -1;
    std::string text;
    char buffer[4096];
    for (;;) {
      pollfd ready{master_, POLLIN, 0};
      if (poll(&ready, 1, 2000) <= 0) break;
      ssize_t n = read(master_, buffer, sizeof buffer);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;  // EIO once the last slave is closed and all is read
      text.append(buffer, static_cast<std::size_t>(n));
    }
    return text;
  }

 private:
  int master_ = -1;
  int slave_ = -1;
};

// What a terminal should show of text written through a pipe.
std::string as_shown(std::string text) {
  for (char& c : text)
    if ((static_cast<unsigned char>(c) < 0x20 && c != '\n') || c == 0x7f) c = '?';
  return text;
}

bool has_control_byte(const std::string& text) { return as_shown(text) != text; }

const std::string NAME = "x\x1b]0;t\x07";  // a window title sequence
const std::string SOURCE = "      SUBROUTINE X\x1b]0;T\x07\n      END\n      subroutine plain\n      end\n";

TEST(TerminalNames, EchoedNameShowsNoControlByteOnATerminal) {
  // The operand form's plain names and the 258-byte lines without operands.
  for (bool operand : {true, false}) {
    SCOPED_TRACE(operand ? "operand form" : "name on standard input");
    auto echoes = [operand](const std::string& first, const std::string& second) {
      return operand ? first + "\n" + second + "\n" : echo_line(first) + echo_line(second);
    };
    Terminal terminal;
    if (!terminal.available()) GTEST_SKIP() << "no pseudo-terminals: " << std::strerror(errno);
    TempDir piped, shown;
    for (const TempDir* dir : {&piped, &shown}) write_file(*dir / "src.f", SOURCE);
    RunOptions options;
    if (operand)
      options.args = {"src.f"};
    else
      options.stdin_data = "src.f\n";
    options.cwd = piped.path();
    RunResult through_pipe = run_unitsplit(options);
    options.cwd = shown.path();
    options.stdout_fd = terminal.slave();
    RunResult on_terminal = run_unitsplit(options);
    std::string screen = terminal.shown();

    EXPECT_EQ(through_pipe.exit_status, 0);
    EXPECT_EQ(through_pipe.out, echoes(NAME + ".f", "plain.f"));
    EXPECT_EQ(on_terminal.exit_status, 0);
    EXPECT_EQ(on_terminal.err, "");
    EXPECT_EQ(screen, echoes("x?]0;t?.f", "plain.f"));
    for (const TempDir* dir : {&piped, &shown}) {
      EXPECT_EQ(list_dir(dir->path()), (std::vector<std::string>{"plain.f", "src.f", NAME + ".f"}));
      EXPECT_EQ(read_file(*dir / (NAME + ".f")), "      SUBROUTINE X\x1b]0;T\x07\n      END\n");
    }
  }
}

TEST(TerminalNames, ListingIsTheSameOnATerminal) {
  Terminal terminal;
  if (!terminal.available()) GTEST_SKIP() << "no pseudo-terminals: " << std::strerror(errno);
  TempDir dir;
  write_file(dir / "src.f", SOURCE);
  RunOptions options;
  options.cwd = dir.path();
  options.args = {"--list", "src.f"};
  RunResult through_pipe = run_unitsplit(options);
  options.stdout_fd = terminal.slave();
  RunResult on_terminal = run_unitsplit(options);
  EXPECT_EQ(through_pipe.out, "x\\033]0;t\\007.f\tsubroutine\t1\t2\tsrc.f\nplain.f\tsubroutine\t3\t4\tsrc.f\n");
  EXPECT_EQ(on_terminal.exit_status, 0);
  EXPECT_EQ(terminal.shown(), through_pipe.out);
}

// Messages that name a source, an output, a directory or a NAME: on a
// terminal exactly what a pipe gets, with the control bytes shown as '?'.
TEST(TerminalNames, NamesInMessagesShowNoControlByteOnATerminal) {
  struct Case {
    const char* label;
    std::vector<std::string> args;
    bool output_is_directory;  // the unit's output name is taken by a directory
    int status;
  };
  const Case cases[] = {
      {"report naming the output", {"src.f"}, true, 1},
      {"report naming the source", {"mi\x1bss.f"}, false, 1},
      {"NAME that picked nothing", {"-e", "a\x1b[2Jb", "src.f"}, false, 1},
      {"unusable directory", {"-C", "no\x1b" "dir", "src.f"}, false, 2},
      {"unknown option", {"--\x1b[31m"}, false, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    Terminal terminal;
    if (!terminal.available()) GTEST_SKIP() << "no pseudo-terminals: " << std::strerror(errno);
    TempDir piped, shown;
    for (const TempDir* dir : {&piped, &shown}) {
      write_file(*dir / "src.f", SOURCE);
      if (c.output_is_directory) make_dir(*dir / (NAME + ".f"), 0755);
    }
    RunOptions options;
    options.args = c.args;
    options.cwd = piped.path();
    RunResult through_pipe = run_unitsplit(options);
    options.cwd = shown.path();
    options.stderr_fd = terminal.slave();
    RunResult on_terminal = run_unitsplit(options);
    std::string screen = terminal.shown();

    EXPECT_EQ(through_pipe.exit_status, c.status);
    EXPECT_TRUE(has_control_byte(through_pipe.err)) << "a pipe gets the exact name: " << through_pipe.err;
    EXPECT_EQ(on_terminal.exit_status, c.status);
    EXPECT_EQ(screen, as_shown(through_pipe.err));
    // Standard output is no terminal here: its echo lines keep the bytes.
    EXPECT_EQ(on_terminal.out, through_pipe.out);
  }
}

// An option longer than a pipe holds, with control bytes and a line end in
// it: the terminal gets the one line of the message, in full, and the hint.
TEST(TerminalNames, AnOptionErrorOfAnyLengthIsOneLineOnATerminal) {
  Terminal terminal;
  if (!terminal.available()) GTEST_SKIP() << "no pseudo-terminals: " << std::strerror(errno);
  const std::string option = "--" + std::string(100000, 'o') + "\x1b[2J\nb";
  RunOptions options;
  options.args = {option};
  options.stderr_fd = terminal.slave();
  Child child = spawn_unitsplit(options, false);
  // Read as it comes: a run that waits for the terminal to be read shows
  // its message all the same.
  std::string screen = terminal.shown();
  RunResult r = finish(child, 20);
  EXPECT_FALSE(r.timed_out);
  EXPECT_EQ(r.exit_status, 2);
  std::string shown_option = option;
  for (char& c : shown_option)
    if (static_cast<unsigned char>(c) < 0x20) c = '?';
  EXPECT_TRUE(screen == "unitsplit: unrecognized option '" + shown_option + "'\nTry 'unitsplit --help'.\n")
      << screen.size() << " bytes shown, ending " << screen.substr(screen.size() > 80 ? screen.size() - 80 : 0);
}

}  // namespace
}  // namespace e2e
