// The command line through the real binary: unitsplit [-C DIR] [--] [FILE...].
// Each case starts from a fresh directory with a few sources in it and checks
// the whole result: exit status, standard output, standard error, and every
// file left in the directory tree.

#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <fstream>
#include <sstream>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "file_support.hpp"
#include "harness.hpp"

namespace e2e {
namespace {

namespace fs = std::filesystem;
using Files = std::map<std::string, std::string>;

const std::string HINT = "Try 'unitsplit --help'.\n";

// Sources every case finds in its starting directory. Their names end in
// .txt, so that no output can be one of them by accident.
const std::string BLOCK = "      BLOCK DATA\n      END\n";
const std::string SUB_A = "      SUBROUTINE A\n      X = 1\n      END\n";
const std::string FUN_B = "      FUNCTION B(X)\n      END\n";
const Files SOURCES = {
    {"one.txt", SUB_A + BLOCK},
    // Lines before the first header of the second source are dropped too.
    {"two.txt", "C     leading comment\n" + BLOCK + FUN_B},
    // Ends inside an interface block that it never closes.
    {"open.txt", "      SUBROUTINE C\n      INTERFACE\n      SUBROUTINE D\n"},
};

struct Case {
  std::string label;
  std::vector<std::string> args;
  std::string stdin_data;
  Files extra;                     // more files before the run ("dir/" makes a directory)
  int exit_status = 0;
  std::vector<std::string> echoed;  // output names echoed, in order
  std::string err;
  Files outputs;                    // files the run leaves besides those it found
  Files links = {};                 // symbolic links before the run: path, target
  std::string stdin_file = {};      // standard input from this file instead of stdin_data
};

// Every regular file below `root`, by relative path, and every directory
// with a trailing slash.
Files tree(const std::string& root) {
  Files files;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    std::string relative = fs::relative(entry.path(), root).string();
    if (entry.is_directory())
      files[relative + "/"] = "";
    else
      files[relative] = read_file(entry.path().string());
  }
  return files;
}

void lay_out(const TempDir& dir, const Files& files) {
  for (const auto& [path, content] : files) {
    if (path.back() == '/')
      make_dir(dir / path.substr(0, path.size() - 1), 0777);
    else
      write_file(dir / path, content);
  }
}

std::string echoes(const std::vector<std::string>& names) {
  std::string out;
  for (const std::string& name : names) out += echo_line(name);
  return out;
}

std::string report(const std::string& first_line, const std::string& unit_line, bool list_format,
                   const std::string& access) {
  return first_line + "apparent state: unit " + unit_line + "\n" + (list_format ? "last format: list io\n" : "") +
         "lately reading " + access + " formatted external IO\n";
}

void run_case(const Case& c) {
  SCOPED_TRACE(c.label);
  TempDir dir;
  lay_out(dir, SOURCES);
  lay_out(dir, c.extra);
  for (const auto& [path, target] : c.links) make_symlink(target, dir / path);
  Files before = tree(dir.path());

  RunOptions options;
  options.cwd = dir.path();
  options.args = c.args;
  options.stdin_data = c.stdin_data;
  if (!c.stdin_file.empty()) options.stdin_path = dir / c.stdin_file;
  RunResult r = run_unitsplit(options);
  ASSERT_FALSE(r.timed_out);
  EXPECT_EQ(r.exit_status, c.exit_status);
  EXPECT_EQ(r.out, echoes(c.echoed));
  EXPECT_EQ(r.err, c.err);

  Files expected = before;
  for (const auto& [path, content] : c.outputs) expected[path] = content;
  EXPECT_EQ(tree(dir.path()), expected);
}

TEST(CommandLine, OperandsAreSplitInTurn) {
  const std::vector<Case> cases = {
      {"two operands: nameless units number on, each source starts afresh",
       {"one.txt", "two.txt"}, "", {}, 0,
       {"a.f", "z00002.f", "z00003.f", "b.f"}, "",
       {{"a.f", SUB_A}, {"z00002.f", BLOCK}, {"z00003.f", BLOCK}, {"b.f", FUN_B}}},
      {"nameless units only: z00001.f, then z00002.f from the second file",
       {"block.txt", "two.txt"}, "", {{"block.txt", BLOCK}}, 0,
       {"z00001.f", "z00002.f", "b.f"}, "",
       {{"z00001.f", BLOCK}, {"z00002.f", BLOCK}, {"b.f", FUN_B}}},
      {"an interface block left open ends with its source",
       {"open.txt", "two.txt"}, "", {}, 0,
       {"c.f", "z00002.f", "b.f"}, "",
       {{"c.f", SOURCES.at("open.txt")}, {"z00002.f", BLOCK}, {"b.f", FUN_B}}},
      {"standard input is not read for a name",
       {"one.txt"}, "two.txt\n", {}, 0,
       {"a.f", "z00002.f"}, "",
       {{"a.f", SUB_A}, {"z00002.f", BLOCK}}},
      {"'-' is standard input itself",
       {"-"}, FUN_B + SUB_A, {}, 0,
       {"b.f", "a.f"}, "",
       {{"b.f", FUN_B}, {"a.f", SUB_A}}},
      {"'-' between files",
       {"one.txt", "-", "two.txt"}, "C     dropped\n" + FUN_B, {}, 0,
       {"a.f", "z00002.f", "b.f", "z00004.f", "b.f"}, "",
       {{"a.f", SUB_A}, {"z00002.f", BLOCK}, {"z00004.f", BLOCK}, {"b.f", FUN_B}}},
      {"operands named like options after '--'",
       {"--", "-C", "--help", "-"}, SUB_A, {{"-C", FUN_B}, {"--help", BLOCK}}, 0,
       {"b.f", "z00002.f", "a.f"}, "",
       {{"b.f", FUN_B}, {"z00002.f", BLOCK}, {"a.f", SUB_A}}},
      {"an option after the first operand is an operand",
       {"one.txt", "--help"}, "", {}, 1,
       {"a.f", "z00002.f"}, report(perror_line("open", ENOENT), "10 named --help", true, "sequential"),
       {{"a.f", SUB_A}, {"z00002.f", BLOCK}}},
      {"'--' alone: the name is read from standard input",
       {"--"}, "one.txt\n", {}, 0,
       {"a.f", "z00002.f"}, "",
       {{"a.f", SUB_A}, {"z00002.f", BLOCK}}},
      {"an operand is the exact bytes: blanks, slashes and quotes kept",
       {"sub dir/it's.txt "}, "", {{"sub dir/", ""}, {"sub dir/it's.txt ", FUN_B}}, 0,
       {"b.f"}, "",
       {{"b.f", FUN_B}}},
  };
  for (const Case& c : cases) run_case(c);
}

TEST(CommandLine, OutputDirectory) {
  const Files out = {{"out/", ""}};
  const std::vector<Case> cases = {
      {"-C DIR with relative operands", {"-C", "out", "one.txt"}, "", out, 0,
       {"a.f", "z00002.f"}, "", {{"out/a.f", SUB_A}, {"out/z00002.f", BLOCK}}},
      {"-CDIR", {"-Cout", "one.txt"}, "", out, 0,
       {"a.f", "z00002.f"}, "", {{"out/a.f", SUB_A}, {"out/z00002.f", BLOCK}}},
      {"--directory=DIR", {"--directory=out", "one.txt"}, "", out, 0,
       {"a.f", "z00002.f"}, "", {{"out/a.f", SUB_A}, {"out/z00002.f", BLOCK}}},
      {"--directory DIR, the last one counts", {"-C", "elsewhere", "--directory", "out", "two.txt"}, "", out, 0,
       {"z00001.f", "b.f"}, "", {{"out/z00001.f", BLOCK}, {"out/b.f", FUN_B}}},
      {"-C DIR with the name read from standard input", {"-C", "out"}, "'one.txt'\n", out, 0,
       {"a.f", "z00002.f"}, "", {{"out/a.f", SUB_A}, {"out/z00002.f", BLOCK}}},
      {"-C DIR with '-'", {"-C", "out", "-"}, FUN_B, out, 0,
       {"b.f"}, "", {{"out/b.f", FUN_B}}},
      {"-C DIR: an existing output in DIR is replaced, a source of that name outside is not",
       {"-C", "out", "a.f"}, "", {{"out/", ""}, {"out/a.f", "old and longer content\n\n\n\n\n"}, {"a.f", SUB_A}}, 0,
       {"a.f"}, "", {{"out/a.f", SUB_A}}},
      {"-C DIR: a source missing from the starting directory is missing, wherever DIR is",
       {"-C", "out", "a.f"}, "", {{"out/", ""}, {"out/a.f", SUB_A}}, 1,
       {}, report(perror_line("open", ENOENT), "10 named a.f", true, "direct"), {}},
  };
  for (const Case& c : cases) run_case(c);
}

TEST(CommandLine, NoOutputReplacesAnotherSource) {
  const std::string refused = "open: output file is the source file\napparent state: unit 11 named b.f\n"
                              "lately reading sequential formatted external IO\n";
  const std::vector<Case> cases = {
      {"a later operand stays intact", {"unit-b.txt", "b.f"}, "",
       {{"unit-b.txt", SUB_A + FUN_B}, {"b.f", "      SUBROUTINE LATER\n"}}, 1,
       {"a.f"}, refused, {{"a.f", SUB_A}}},
      {"an earlier operand stays intact", {"b.f", "unit-b.txt"}, "",
       {{"unit-b.txt", FUN_B}, {"b.f", "      SUBROUTINE EARLIER\n"}}, 1,
       {"earlier.f"}, refused, {{"earlier.f", "      SUBROUTINE EARLIER\n"}}},
      {"the same with -C, through a symbolic link in DIR", {"-C", "out", "unit-b.txt", "b.txt"}, "",
       {{"out/", ""}, {"unit-b.txt", FUN_B}, {"b.txt", "      SUBROUTINE LATER\n"}}, 1,
       {}, refused, {}, {{"out/b.f", "../b.txt"}}},
      {"'-' with standard input from the file of an output name", {"-"}, "",
       {{"b.f", FUN_B}}, 1,
       {}, refused, {}, {}, "b.f"},
      {"'-' later in the run, standard input from the file a unit of an earlier source would replace",
       {"unit-b.txt", "-"}, "", {{"unit-b.txt", SUB_A + FUN_B}, {"b.f", "      SUBROUTINE LATER\n"}}, 1,
       {"a.f"}, refused, {{"a.f", SUB_A}}, {}, "b.f"},
      {"a later operand named through another directory", {"unit-b.txt", "sub/../b.f"}, "",
       {{"sub/", ""}, {"unit-b.txt", SUB_A + FUN_B}, {"b.f", "      SUBROUTINE LATER\n"}}, 1,
       {"a.f"}, refused, {{"a.f", SUB_A}}},
  };
  for (const Case& c : cases) run_case(c);
}

// A source that cannot be opened is reported exactly as the same name read
// from standard input would be.
TEST(CommandLine, UnopenableOperandIsReportedLikeTheNameReadFromStandardInput) {
  const std::vector<std::string> names = {"missing.txt", "", "nodir/x.txt", "one.txt/x", std::string(255, 'n'),
                                          std::string(256, 'n')};
  for (const std::string& name : names) {
    SCOPED_TRACE("name \"" + name + "\"");
    TempDir dir;
    lay_out(dir, SOURCES);
    RunOptions from_stdin;
    from_stdin.cwd = dir.path();
    from_stdin.stdin_data = "'" + name + "'\n";
    RunResult expected = run_unitsplit(from_stdin);
    RunOptions from_operand;
    from_operand.cwd = dir.path();
    from_operand.args = {name};
    RunResult r = run_unitsplit(from_operand);
    EXPECT_EQ(r.exit_status, 1);
    EXPECT_EQ(expected.exit_status, 1);
    EXPECT_EQ(r.err, expected.err);
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find("apparent state: unit 10 named " + name + "\n"), std::string::npos) << r.err;
  }
  // A file the unprivileged user may not read.
  TempDir dir;
  lay_out(dir, SOURCES);
  set_mode(dir / "one.txt", 0200);
  RunOptions options;
  options.cwd = dir.path();
  options.unprivileged = true;
  options.args = {"one.txt"};
  RunResult r = run_unitsplit(options);
  EXPECT_EQ(r.exit_status, 1);
  EXPECT_EQ(r.err, report(perror_line("open", EACCES), "10 named one.txt", true, "direct"));
}

TEST(CommandLine, FailureEndsTheWholeRunAndEarlierFilesStayComplete) {
  const std::vector<Case> cases = {
      {"a missing second operand", {"one.txt", "missing.txt", "two.txt"}, "", {}, 1,
       {"a.f", "z00002.f"}, report(perror_line("open", ENOENT), "10 named missing.txt", true, "sequential"),
       {{"a.f", SUB_A}, {"z00002.f", BLOCK}}},
      {"an empty operand", {"one.txt", ""}, "", {}, 1,
       {"a.f", "z00002.f"}, report("open: null file name\n", "10 named ", true, "sequential"),
       {{"a.f", SUB_A}, {"z00002.f", BLOCK}}},
      {"an empty operand first", {""}, "one.txt\n", {}, 1,
       {}, report("open: null file name\n", "10 named ", true, "direct"), {}},
  };
  for (const Case& c : cases) run_case(c);
}

// What the command line alone answers: the help, the version and every
// error, with nothing read from standard input and nothing written.
struct Answer {
  std::vector<std::string> args;
  int exit_status;
  std::string out_first_line;  // for help and version
  std::string err;
};

TEST(CommandLine, HelpVersionAndErrorsReadAndWriteNothing) {
  const std::string long_operand(257, 'x');
  const std::vector<Answer> answers = {
      {{"--help"}, 0, "Usage: unitsplit [-C DIR] [-e NAME]... [--list] [--] [FILE...]", ""},
      {{"-h"}, 0, "Usage: unitsplit [-C DIR] [-e NAME]... [--list] [--] [FILE...]", ""},
      {{"-C", "out", "-h", "one.txt"}, 0, "Usage: unitsplit [-C DIR] [-e NAME]... [--list] [--] [FILE...]", ""},
      {{"--help", "--foo"}, 0, "Usage: unitsplit [-C DIR] [-e NAME]... [--list] [--] [FILE...]", ""},
      {{"--version"}, 0, std::string("unitsplit ") + UNITSPLIT_VERSION, ""},
      {{"--foo"}, 2, "", "unitsplit: unrecognized option '--foo'\n" + HINT},
      {{"--foo", "--help"}, 2, "", "unitsplit: unrecognized option '--foo'\n" + HINT},
      {{"--dir=out"}, 2, "", "unitsplit: unrecognized option '--dir=out'\n" + HINT},
      {{"-x", "one.txt"}, 2, "", "unitsplit: invalid option -- 'x'\n" + HINT},
      {{"-hx"}, 0, "Usage: unitsplit [-C DIR] [-e NAME]... [--list] [--] [FILE...]", ""},
      {{"-xh"}, 2, "", "unitsplit: invalid option -- 'x'\n" + HINT},
      {{"-C"}, 2, "", "unitsplit: option requires an argument -- 'C'\n" + HINT},
      {{"--directory"}, 2, "", "unitsplit: option '--directory' requires an argument\n" + HINT},
      {{"-e"}, 2, "", "unitsplit: option requires an argument -- 'e'\n" + HINT},
      {{"--extract"}, 2, "", "unitsplit: option '--extract' requires an argument\n" + HINT},
      {{"--list=yes"}, 2, "", "unitsplit: option '--list' doesn't allow an argument\n" + HINT},
      {{"-e", "a", "-ly"}, 2, "", "unitsplit: invalid option -- 'l'\n" + HINT},
      {{"--help=yes"}, 2, "", "unitsplit: option '--help' doesn't allow an argument\n" + HINT},
      {{"--version=1"}, 2, "", "unitsplit: option '--version' doesn't allow an argument\n" + HINT},
      {{"-C", "missing", "one.txt"}, 2, "",
       "unitsplit: cannot use directory 'missing': " + std::string(std::strerror(ENOENT)) + "\n" + HINT},
      {{"--directory=one.txt", "one.txt"}, 2, "",
       "unitsplit: cannot use directory 'one.txt': " + std::string(std::strerror(ENOTDIR)) + "\n" + HINT},
      {{"-C", ""}, 2, "", "unitsplit: cannot use directory '': " + std::string(std::strerror(ENOENT)) + "\n" + HINT},
      {{"one.txt", long_operand}, 2, "",
       "unitsplit: operand longer than 256 bytes: '" + long_operand + "'\n" + HINT},
      {{"--", long_operand}, 2, "", "unitsplit: operand longer than 256 bytes: '" + long_operand + "'\n" + HINT},
  };
  for (const Answer& a : answers) {
    std::string shown;
    for (const std::string& arg : a.args) shown += " [" + arg.substr(0, 40) + "]";
    SCOPED_TRACE("arguments" + shown);
    TempDir dir;
    lay_out(dir, SOURCES);
    // Standard input holds a valid name: a run that read it would split.
    write_file(dir / "stdin", "one.txt\n");
    int input = open((dir / "stdin").c_str(), O_RDONLY);
    ASSERT_GE(input, 0);
    Files before = tree(dir.path());

    RunOptions options;
    options.cwd = dir.path();
    options.args = a.args;
    options.stdin_fd = input;
    RunResult r = run_unitsplit(options);
    EXPECT_EQ(r.exit_status, a.exit_status);
    EXPECT_EQ(r.err, a.err);
    if (a.out_first_line.empty()) {
      EXPECT_EQ(r.out, "");
    } else {
      EXPECT_EQ(r.out.substr(0, r.out.find('\n')), a.out_first_line);
      EXPECT_TRUE(!r.out.empty() && r.out.back() == '\n') << "the text does not end with a line end";
    }
    EXPECT_EQ(lseek(input, 0, SEEK_CUR), 0) << "standard input was read";
    close(input);
    EXPECT_EQ(tree(dir.path()), before);
  }
}

TEST(CommandLine, HelpNamesTheOptionsAndTheNameOnStandardInput) {
  RunOptions options;
  options.args = {"--help"};
  RunResult r = run_unitsplit(options);
  ASSERT_EQ(r.exit_status, 0);
  for (const char* part : {"-C DIR", "--directory=DIR", "-e NAME", "--extract=NAME", "--list", "-h, --help", "--version",
                           "standard input", "\"-\""})
    EXPECT_NE(r.out.find(part), std::string::npos) << part;
}

// A usage text or version that standard output does not take is a failure
// of its own, not a success with nothing shown.
TEST(CommandLine, HelpAndVersionThatCannotBeWrittenFail) {
  if (access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no writable /dev/full";
  for (const char* option : {"--help", "-h", "--version"}) {
    SCOPED_TRACE(option);
    RunOptions options;
    options.args = {option};
    options.stdout_path = "/dev/full";
    RunResult r = run_unitsplit(options);
    EXPECT_EQ(r.exit_status, 1);
    EXPECT_EQ(r.err, "unitsplit: write error: " + std::string(std::strerror(ENOSPC)) + "\n");
  }
}

// As root every directory can be written; the unprivileged user cannot write
// one that is not its own.
TEST(CommandLine, DirectoryThatCannotBeWrittenIsRefused) {
  TempDir dir;
  lay_out(dir, SOURCES);
  make_dir(dir / "closed", 0555);
  RunOptions options;
  options.cwd = dir.path();
  options.unprivileged = true;
  options.args = {"-C", "closed", "one.txt"};
  RunResult r = run_unitsplit(options);
  EXPECT_EQ(r.exit_status, 2);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "unitsplit: cannot use directory 'closed': " + std::string(std::strerror(EACCES)) + "\n" + HINT);
  EXPECT_TRUE(list_dir(dir / "closed").empty());
}

// Whether the child sits blocked in a read or a poll, found in
// /proc/<pid>/syscall.
bool waits_for_input(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/syscall");
  long number = -1;
  return static_cast<bool>(in >> number) && (number == SYS_read || number == SYS_ppoll || number == SYS_poll);
}

// With standard input as the source, a signal that comes while the run waits
// for more ends it as ever: the message, exit 1, the output file complete as
// far as it was read.
TEST(CommandLine, SignalWhileStandardInputWaitsEndsTheRun) {
  if (access("/proc/self/syscall", R_OK) != 0) GTEST_SKIP() << "no /proc/<pid>/syscall";
  TempDir dir;
  RunOptions options;
  options.cwd = dir.path();
  options.args = {"-"};
  options.stdin_data = "      SUBROUTINE A\n      X = 1\n";
  Child child = spawn_unitsplit(options, true);
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  bool waiting = false;
  while (!waiting && std::chrono::steady_clock::now() < deadline) {
    int left = -1;
    waiting = ioctl(child.stdin_fd, FIONREAD, &left) == 0 && left == 0 && waits_for_input(child.pid);
    if (!waiting) usleep(200);
  }
  // Standard input stays open until the child has ended, which it must do
  // by itself: at its end the run would stop anyway.
  bool ended = false;
  if (waiting) {
    kill(child.pid, SIGTERM);
    deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    siginfo_t info;
    while (!ended && std::chrono::steady_clock::now() < deadline) {
      info.si_pid = 0;
      ended = waitid(P_PID, static_cast<id_t>(child.pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid != 0;
      if (!ended) usleep(1000);
    }
  }
  RunResult r = finish(child, 10);
  ASSERT_TRUE(waiting) << "the tool never waited for more input";
  EXPECT_TRUE(ended) << "the signal did not end the run while standard input stayed open";
  EXPECT_FALSE(r.timed_out);
  EXPECT_EQ(r.exit_status, 1);
  EXPECT_EQ(r.err, "Killed\n");
  EXPECT_EQ(r.out, echo_line("a.f"));
  EXPECT_EQ(read_file(dir / "a.f"), options.stdin_data);
}

}  // namespace
}  // namespace e2e
