// Standard input and standard output of whole runs: the source name read,
// how much of standard input is left unread, and the echo lines.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "harness.hpp"

namespace e2e {
namespace {

const std::string ONE_UNIT = "      subroutine a\n      end\n";

std::string state_lines_after_value_read(int unit, const std::string& unit_tail) {
  return "apparent state: unit " + std::to_string(unit) + " " + unit_tail +
         "\n"
         "last format: list io\n"
         "lately reading direct formatted external IO\n";
}

// Runs the binary in `cwd` with the caller's `stdin_fd` as standard input and,
// when `stdout_fd` is not -1, `stdout_fd` as standard output (otherwise
// standard output is collected). A run that does not end within the guard
// time is killed and fails the test.
RunResult run_with_descriptors(const std::string& cwd, int stdin_fd, int stdout_fd, bool ignore_sigpipe) {
  RunOptions options;
  options.cwd = cwd;
  options.stdin_fd = stdin_fd;
  options.stdout_fd = stdout_fd;
  options.ignore_sigpipe = ignore_sigpipe;
  RunResult result = run_unitsplit(options);
  EXPECT_FALSE(result.timed_out) << "unitsplit did not end; killed";
  return result;
}

std::string first_line(const std::string& text) {
  std::size_t end = text.find('\n');
  return end == std::string::npos ? text : text.substr(0, end + 1);
}

TEST(ConsoleInput, NoValueOnStandardInputEndsTheRunBeforeAnythingIsCreated) {
  const std::string expected_err = "list in: end of file\n" + state_lines_after_value_read(5, "(unnamed)");
  for (const std::string& input : {std::string(), std::string(" "), std::string("\n\n\n"),
                                   std::string("\t \n\n  \t\n \t"), std::string("  \t")}) {
    SCOPED_TRACE(testing::PrintToString(input));
    TempDir dir;
    RunOptions options;
    options.cwd = dir.path();
    options.stdin_data = input;
    RunResult r = run_unitsplit(options);
    EXPECT_EQ(r.exit_status, 1);
    EXPECT_EQ(r.err, expected_err);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(list_dir(dir.path()), std::vector<std::string>{});
  }
}

TEST(ConsoleInput, StandardInputFromAnEmptyFileEndsTheRun) {
  TempDir dir;
  write_file(dir / "input", "");
  RunOptions options;
  options.cwd = dir.path();
  options.stdin_path = dir / "input";
  RunResult r = run_unitsplit(options);
  EXPECT_EQ(r.exit_status, 1);
  EXPECT_EQ(r.err, "list in: end of file\n" + state_lines_after_value_read(5, "(unnamed)"));
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(list_dir(dir.path()), std::vector<std::string>{"input"});
}

// An abandoned quoted value, a null value and a slash all leave the source
// name blank, even though the text names an existing source file.
TEST(ConsoleInput, BlankSourceNameEndsTheRunAtTheConnection) {
  const std::string expected_err = "open: null file name\n" + state_lines_after_value_read(10, "named ");
  for (const std::string& input :
       {std::string("'src.txt"), std::string("\"src.txt"), std::string("'src.txt\nmore\nlines\n"),
        std::string("3*'src.txt"), std::string(",src.txt\n"), std::string("/src.txt\n"),
        std::string("3* src.txt\n"), std::string("''\nsrc.txt\n")}) {
    SCOPED_TRACE(testing::PrintToString(input));
    TempDir dir;
    write_file(dir / "src.txt", ONE_UNIT);
    RunOptions options;
    options.cwd = dir.path();
    options.stdin_data = input;
    RunResult r = run_unitsplit(options);
    EXPECT_EQ(r.exit_status, 1);
    EXPECT_EQ(r.err, expected_err);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(list_dir(dir.path()), std::vector<std::string>{"src.txt"});
  }
}

// Standard input is a file shared with the test: after the run its offset
// stands just after the line on which the source name ended.
TEST(ConsoleInput, LeavesTheLinesAfterTheNameUnreadInAFile) {
  struct Case {
    std::string consumed;
    std::string later;
  };
  const std::vector<Case> cases = {
      {"src.txt\n", "next line\nand more\n"},
      {"\n\n \t src.txt  other.txt\n", "next\n"},
      {"'src.txt'\r\n", "next\n"},
      {"'src\n.txt' tail\n", "next\n"},
      {"3*src.txt,x\n", "\n\nnext\n"},
      {"src.txt", ""},
      {"src.txt  ", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.consumed));
    TempDir dir;
    write_file(dir / "src.txt", ONE_UNIT);
    write_file(dir / "input", c.consumed + c.later);
    int fd = open((dir / "input").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0) << std::strerror(errno);
    RunResult r = run_with_descriptors(dir.path(), fd, -1, false);
    off_t offset = lseek(fd, 0, SEEK_CUR);
    close(fd);
    EXPECT_EQ(r.exit_status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, echo_line("a.f"));
    EXPECT_EQ(offset, static_cast<off_t>(c.consumed.size()));
    EXPECT_EQ(read_file(dir / "a.f"), ONE_UNIT);
  }
}

// Standard input is a pipe whose writer stays open: the run ends without
// waiting for more, and the lines after the name are still in the pipe.
TEST(ConsoleInput, LeavesTheLinesAfterTheNameInAnOpenPipe) {
  TempDir dir;
  write_file(dir / "src.txt", ONE_UNIT);
  int in[2];
  ASSERT_EQ(pipe2(in, O_CLOEXEC), 0) << std::strerror(errno);
  const std::string later = "more\n  lines 'with' / odd, bytes\n";
  const std::string bytes = "  src.txt tail\n" + later;
  ASSERT_EQ(write(in[1], bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  RunResult r = run_with_descriptors(dir.path(), in[0], -1, false);
  close(in[1]);
  std::string left;
  char buffer[4096];
  for (ssize_t n; (n = read(in[0], buffer, sizeof buffer)) > 0;) left.append(buffer, static_cast<std::size_t>(n));
  close(in[0]);
  EXPECT_EQ(r.exit_status, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out, echo_line("a.f"));
  EXPECT_EQ(left, later);
  EXPECT_EQ(read_file(dir / "a.f"), ONE_UNIT);
}

TEST(ConsoleInput, EndsWithoutWaitingForTheRestOfAnOpenPipe) {
  TempDir dir;
  write_file(dir / "src.txt", ONE_UNIT);
  RunOptions options;
  options.cwd = dir.path();
  options.stdin_data = "src.txt\nmore\n";
  Child child = spawn_unitsplit(options, true);
  // The child must end while the test still holds the pipe open: standard
  // output reaches its end only when the child has gone.
  std::string out;
  pollfd p{child.stdout_fd, POLLIN, 0};
  bool ended = false;
  while (!ended && poll(&p, 1, 120000) > 0) {
    char buffer[4096];
    ssize_t n = read(child.stdout_fd, buffer, sizeof buffer);
    if (n > 0)
      out.append(buffer, static_cast<std::size_t>(n));
    else if (n == 0 || errno != EINTR)
      ended = true;
  }
  EXPECT_TRUE(ended) << "standard output still open while standard input stays open";
  RunResult r = finish(child);
  EXPECT_EQ(r.exit_status, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(out + r.out, echo_line("a.f"));
}

TEST(ConsoleOutput, EveryEchoLineIsTheNameInA258ByteLine) {
  TempDir dir;
  const std::string long_name(75, 'q');  // what is left of a 92-column header
  write_file(dir / "src.txt",
             "      subroutine \xe9t\xe9(x)\n"
             "      end\n"
             "      subroutine a\tb(x)\n"
             "      end\n"
             "      function f\x80\xff\x7f\n"
             "      end\n"
             "      block data\n"
             "      end\n"
             "      subroutine cr\r\n"
             "      end\n"
             "      subroutine " +
                 long_name + "tail\n" + "      end\n");
  RunOptions options;
  options.cwd = dir.path();
  options.stdin_data = "src.txt\n";
  RunResult r = run_unitsplit(options);
  const std::vector<std::string> names = {"\xe9t\xe9.f", "a\tb.f", "f\x80\xff\x7f.f",
                                          "z00004.f",    "cr.f", long_name + ".f"};
  EXPECT_EQ(r.exit_status, 0);
  EXPECT_EQ(r.err, "");
  ASSERT_EQ(r.out.size(), 258 * names.size());
  for (std::size_t i = 0; i < names.size(); ++i) {
    SCOPED_TRACE(testing::PrintToString(names[i]));
    std::string line = r.out.substr(258 * i, 258);
    EXPECT_EQ(line, echo_line(names[i]));
    EXPECT_EQ(line.front(), ' ');
    EXPECT_EQ(line.back(), '\n');
    EXPECT_TRUE(file_exists(dir / names[i]));
  }
}

// The echo lines of the files opened before the failure still come out,
// whether standard output is a file or a pipe.
TEST(ConsoleOutput, EchoLinesBeforeAFatalReportReachStandardOutput) {
  const std::string expected_err =
      "write start: can't write file\n"
      "apparent state: unit 11 named b.f\n"
      "last format: (a)\n"
      "lately writing sequential formatted external IO\n";
  for (bool to_file : {true, false}) {
    SCOPED_TRACE(to_file ? "standard output a file" : "standard output a pipe");
    TempDir dir;
    TempDir elsewhere;
    write_file(dir / "src.txt", "      subroutine a\n      end\n      subroutine b\n      end\n");
    ASSERT_EQ(mkdir((dir / "b.f").c_str(), 0755), 0) << std::strerror(errno);
    RunOptions options;
    options.cwd = dir.path();
    options.stdin_data = "src.txt\n";
    if (to_file) options.stdout_path = elsewhere / "out";
    RunResult r = run_unitsplit(options);
    std::string out = to_file ? read_file(elsewhere / "out") : r.out;
    EXPECT_EQ(r.exit_status, 1);
    EXPECT_EQ(r.err, expected_err);
    EXPECT_EQ(out, echo_line("a.f") + echo_line("b.f"));
    EXPECT_EQ(read_file(dir / "a.f"), "      subroutine a\n      end\n");
  }
}

std::string units(int count) {
  std::string source;
  for (int i = 0; i < count; ++i) source += "      subroutine s" + std::to_string(i) + "\n      end\n";
  return source;
}

// A few echo lines stay in the stream's buffer to the end; hundreds fill it
// during the run.
const int UNIT_COUNTS[] = {1, 400};

TEST(ConsoleOutput, StandardOutputThatCannotStoreTheEchoLinesFailsTheRun) {
  for (int count : UNIT_COUNTS) {
    SCOPED_TRACE(count);
    TempDir dir;
    write_file(dir / "src.txt", units(count));
    RunOptions options;
    options.cwd = dir.path();
    options.stdin_data = "src.txt\n";
    options.stdout_path = "/dev/full";
    RunResult r = run_unitsplit(options);
    EXPECT_EQ(r.exit_status, 1);
    EXPECT_EQ(first_line(r.err), perror_line("write", ENOSPC));
  }
}

TEST(ConsoleOutput, StandardOutputPipeWithoutReaderFailsTheRun) {
  for (int count : UNIT_COUNTS) {
    SCOPED_TRACE(count);
    TempDir dir;
    write_file(dir / "src.txt", units(count));
    write_file(dir / "input", "src.txt\n");
    int in = open((dir / "input").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(in, 0) << std::strerror(errno);
    int out[2];
    ASSERT_EQ(pipe2(out, O_CLOEXEC), 0) << std::strerror(errno);
    close(out[0]);
    RunResult r = run_with_descriptors(dir.path(), in, out[1], true);
    close(out[1]);
    close(in);
    EXPECT_EQ(r.term_signal, 0);
    EXPECT_EQ(r.exit_status, 1);
    EXPECT_EQ(first_line(r.err), perror_line("write", EPIPE));
  }
}

// Left at its default, the signal for a pipe without a reader ends the run.
TEST(ConsoleOutput, StandardOutputPipeWithoutReaderRaisesTheSignal) {
  TempDir dir;
  write_file(dir / "src.txt", ONE_UNIT);
  write_file(dir / "input", "src.txt\n");
  int in = open((dir / "input").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(in, 0) << std::strerror(errno);
  int out[2];
  ASSERT_EQ(pipe2(out, O_CLOEXEC), 0) << std::strerror(errno);
  close(out[0]);
  RunResult r = run_with_descriptors(dir.path(), in, out[1], false);
  close(out[1]);
  close(in);
  EXPECT_EQ(r.term_signal, SIGPIPE);
  EXPECT_EQ(r.err, "");
}

TEST(ConsoleOutput, CompleteRunToAFileLeavesStandardErrorEmpty) {
  TempDir dir;
  TempDir elsewhere;
  write_file(dir / "src.txt", units(3));
  RunOptions options;
  options.cwd = dir.path();
  options.stdin_data = "'src.txt'\n";
  options.stdout_path = elsewhere / "out";
  RunResult r = run_unitsplit(options);
  EXPECT_EQ(r.exit_status, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(read_file(elsewhere / "out"), echo_line("s0.f") + echo_line("s1.f") + echo_line("s2.f"));
}

// Standard output and standard error opened by the caller inside older
// content ({ unitsplit; echo done; } 1<>log 2<>errlog): the run writes at the
// caller's position, and the closing at its end leaves both shared offsets at
// the end of their files, so what the caller writes next overwrites nothing.
TEST(ConsoleOutput, SharedStandardFilesAreLeftAtTheirEnd) {
  const std::string old_content(3000, 'P');
  const off_t start = 100;
  struct Case {
    const char* label;
    bool output_is_directory;  // b.f a directory: the run ends with a report
  };
  for (const Case& c : {Case{"complete run", false}, Case{"run ended by a report", true}}) {
    SCOPED_TRACE(c.label);
    TempDir dir;
    TempDir elsewhere;
    write_file(dir / "src.txt", "      subroutine a\n      end\n      subroutine b\n      end\n");
    if (c.output_is_directory) {
      ASSERT_EQ(mkdir((dir / "b.f").c_str(), 0755), 0) << std::strerror(errno);
    }
    write_file(elsewhere / "out", old_content);
    write_file(elsewhere / "err", old_content);
    int out = open((elsewhere / "out").c_str(), O_WRONLY | O_CLOEXEC);
    int err = open((elsewhere / "err").c_str(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE(out, 0) << std::strerror(errno);
    ASSERT_GE(err, 0) << std::strerror(errno);
    ASSERT_EQ(lseek(out, start, SEEK_SET), start);
    ASSERT_EQ(lseek(err, start, SEEK_SET), start);
    RunOptions options;
    options.cwd = dir.path();
    options.stdin_data = "src.txt\n";
    options.stdout_fd = out;
    options.stderr_fd = err;

    RunResult r = run_unitsplit(options);

    EXPECT_EQ(r.exit_status, c.output_is_directory ? 1 : 0);
    std::string echoes = echo_line("a.f") + echo_line("b.f");
    std::string written_out = read_file(elsewhere / "out");
    EXPECT_EQ(written_out, old_content.substr(0, start) + echoes + old_content.substr(start + echoes.size()));
    std::string written_err = read_file(elsewhere / "err");
    ASSERT_EQ(written_err.size(), old_content.size());
    EXPECT_EQ(written_err.substr(start, 13), c.output_is_directory ? "write start: " : old_content.substr(start, 13));
    EXPECT_EQ(lseek(out, 0, SEEK_CUR), static_cast<off_t>(old_content.size())) << "standard output's offset";
    EXPECT_EQ(lseek(err, 0, SEEK_CUR), static_cast<off_t>(old_content.size())) << "standard error's offset";
    close(out);
    close(err);
  }
}

}  // namespace
}  // namespace e2e
