// The command line through the real binary: unitsplit [-q] [-C DIR] [FILE...],
// options and operands in any order.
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
#include "process_watch.hpp"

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

// The operand form echoes each name on a line of its own; the form without
// operands (nothing but options, or "--" alone) in a 258-byte line.
bool has_operand(const std::vector<std::string>& args) {
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg == "--") return i + 1 < args.size();
    if (arg == "-C" || arg == "--directory") {
      ++i;
    } else if (arg == "-" || arg.empty() || arg[0] != '-') {
      return true;
    }
  }
  return false;
}

std::string echoes(const std::vector<std::string>& names, bool operand_form) {
  std::string out;
  for (const std::string& name : names) out += operand_form ? name + "\n" : echo_line(name);
  return out;
}

// The operand form's one line about FILE or OUT.
std::string message(const std::string& subject, const std::string& text) {
  return "unitsplit: " + subject + ": " + text + "\n";
}
std::string system_message(const std::string& subject, int error) { return message(subject, std::strerror(error)); }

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
  EXPECT_EQ(r.out, echoes(c.echoed, has_operand(c.args)));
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
      {"'-' between files; the second B does not replace the first",
       {"one.txt", "-", "two.txt"}, "C     dropped\n" + FUN_B, {}, 0,
       {"a.f", "z00002.f", "b.f", "z00004.f", "b.2.f"}, "",
       {{"a.f", SUB_A}, {"z00002.f", BLOCK}, {"z00004.f", BLOCK}, {"b.f", FUN_B}, {"b.2.f", FUN_B}}},
      {"operands named like options after '--'",
       {"--", "-C", "--help", "-"}, SUB_A, {{"-C", FUN_B}, {"--help", BLOCK}}, 0,
       {"b.f", "z00002.f", "a.f"}, "",
       {{"b.f", FUN_B}, {"z00002.f", BLOCK}, {"a.f", SUB_A}}},
      {"an operand named like an option after '--' that does not exist",
       {"one.txt", "--", "--help"}, "", {}, 1,
       {"a.f", "z00002.f"}, system_message("--help", ENOENT),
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
       {}, system_message("a.f", ENOENT), {}},
  };
  for (const Case& c : cases) run_case(c);
}

TEST(CommandLine, NoOutputReplacesAnotherSource) {
  const std::string refused = message("b.f", "output file is a source of this run");
  const std::string refused_in_out = message("out/b.f", "output file is a source of this run");
  const std::vector<Case> cases = {
      {"a later operand stays intact", {"unit-b.txt", "b.f"}, "",
       {{"unit-b.txt", SUB_A + FUN_B}, {"b.f", "      SUBROUTINE LATER\n"}}, 1,
       {"a.f"}, refused, {{"a.f", SUB_A}}},
      {"an earlier operand stays intact", {"b.f", "unit-b.txt"}, "",
       {{"unit-b.txt", FUN_B}, {"b.f", "      SUBROUTINE EARLIER\n"}}, 1,
       {"earlier.f"}, refused, {{"earlier.f", "      SUBROUTINE EARLIER\n"}}},
      {"the same with -C, through a symbolic link in DIR", {"-C", "out", "unit-b.txt", "b.txt"}, "",
       {{"out/", ""}, {"unit-b.txt", FUN_B}, {"b.txt", "      SUBROUTINE LATER\n"}}, 1,
       {}, refused_in_out, {}, {{"out/b.f", "../b.txt"}}},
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

// A source that cannot be opened is named as given on the one line of its
// message, with the system's own words for what open found.
TEST(CommandLine, UnopenableOperandIsNamedOnItsOneLine) {
  const std::vector<std::string> names = {"missing.txt", "nodir/x.txt", "one.txt/x", std::string(255, 'n'),
                                          std::string(256, 'n'), std::string(5000, 'n')};
  for (const std::string& name : names) {
    SCOPED_TRACE("name of " + std::to_string(name.size()) + " bytes: " + name.substr(0, 20));
    TempDir dir;
    lay_out(dir, SOURCES);
    errno = 0;
    ASSERT_NE(access((dir / name).c_str(), F_OK), 0);
    int error = errno;
    RunOptions options;
    options.cwd = dir.path();
    options.args = {name};
    RunResult r = run_unitsplit(options);
    EXPECT_EQ(r.exit_status, 1);
    EXPECT_EQ(r.err, system_message(name, error));
    EXPECT_EQ(r.out, "");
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
  EXPECT_EQ(r.err, system_message("one.txt", EACCES));
}

TEST(CommandLine, AnOperandThatCannotBeOpenedIsReportedAndTheRunGoesOn) {
  const std::vector<Case> cases = {
      {"a missing operand between two good ones", {"one.txt", "missing.txt", "two.txt"}, "", {}, 1,
       {"a.f", "z00002.f", "z00003.f", "b.f"}, system_message("missing.txt", ENOENT),
       {{"a.f", SUB_A}, {"z00002.f", BLOCK}, {"z00003.f", BLOCK}, {"b.f", FUN_B}}},
      {"an empty operand", {"one.txt", ""}, "", {}, 1,
       {"a.f", "z00002.f"}, system_message("''", ENOENT),
       {{"a.f", SUB_A}, {"z00002.f", BLOCK}}},
      {"an empty operand first, standard input not read", {"", "two.txt"}, "one.txt\n", {}, 1,
       {"z00001.f", "b.f"}, system_message("''", ENOENT), {{"z00001.f", BLOCK}, {"b.f", FUN_B}}},
      {"a directory is opened but cannot be read", {"sub", "one.txt"}, "", {{"sub/", ""}}, 1,
       {"a.f", "z00002.f"}, message("sub", "read error: " + std::string(std::strerror(EISDIR))),
       {{"a.f", SUB_A}, {"z00002.f", BLOCK}}},
      {"every operand missing", {"-C", "out", "x", "y"}, "", {{"out/", ""}}, 1,
       {}, system_message("x", ENOENT) + system_message("y", ENOENT), {}},
  };
  for (const Case& c : cases) run_case(c);
}

// Options anywhere among the operands, abbreviated long options, and the
// order getopt_long keeps: none after "--", none after the first operand
// under POSIXLY_CORRECT.
TEST(CommandLine, OptionsAmongOperandsAndAbbreviations) {
  const Files out = {{"out/", ""}};
  const std::vector<Case> cases = {
      {"-C DIR after the operand", {"one.txt", "-C", "out"}, "", out, 0,
       {"a.f", "z00002.f"}, "", {{"out/a.f", SUB_A}, {"out/z00002.f", BLOCK}}},
      {"--dir=DIR, an abbreviation", {"--dir=out", "one.txt"}, "", out, 0,
       {"a.f", "z00002.f"}, "", {{"out/a.f", SUB_A}, {"out/z00002.f", BLOCK}}},
      {"--d DIR between two operands", {"one.txt", "--d", "out", "two.txt"}, "", out, 0,
       {"a.f", "z00002.f", "z00003.f", "b.f"}, "",
       {{"out/a.f", SUB_A}, {"out/z00002.f", BLOCK}, {"out/z00003.f", BLOCK}, {"out/b.f", FUN_B}}},
      {"-q after the operand: no names", {"one.txt", "-q"}, "", {}, 0,
       {}, "", {{"a.f", SUB_A}, {"z00002.f", BLOCK}}},
      {"--qu, an abbreviation of --quiet", {"--qu", "-C", "out", "two.txt"}, "", out, 0,
       {}, "", {{"out/z00001.f", BLOCK}, {"out/b.f", FUN_B}}},
      {"-q without operands: no 258-byte lines either", {"-q"}, "one.txt\n", {}, 0,
       {}, "", {{"a.f", SUB_A}, {"z00002.f", BLOCK}}},
      {"after '--' an option is an operand", {"one.txt", "--", "-C", "out"}, "", {{"-C", FUN_B}}, 1,
       {"a.f", "z00002.f", "b.f"}, system_message("out", ENOENT),
       {{"a.f", SUB_A}, {"z00002.f", BLOCK}, {"b.f", FUN_B}}},
  };
  for (const Case& c : cases) run_case(c);
}

TEST(CommandLine, PosixlyCorrectEndsTheOptionsAtTheFirstOperand) {
  TempDir dir;
  lay_out(dir, SOURCES);
  make_dir(dir / "out", 0777);
  ASSERT_EQ(setenv("POSIXLY_CORRECT", "1", 1), 0);
  RunOptions options;
  options.cwd = dir.path();
  options.args = {"-q", "one.txt", "-C", "out"};
  RunResult r = run_unitsplit(options);
  unsetenv("POSIXLY_CORRECT");
  EXPECT_EQ(r.exit_status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, system_message("-C", ENOENT) + message("out", "read error: " + std::string(std::strerror(EISDIR))));
  EXPECT_EQ(read_file(dir / "a.f"), SUB_A);
  EXPECT_EQ(read_file(dir / "z00002.f"), BLOCK);
  // "out" is an operand, a directory: opened, then refused by the read.
  EXPECT_TRUE(list_dir(dir / "out").empty());
  // And without it, the same arguments are permuted.
  TempDir again;
  lay_out(again, SOURCES);
  make_dir(again / "out", 0777);
  options.cwd = again.path();
  r = run_unitsplit(options);
  EXPECT_EQ(r.exit_status, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(list_dir(again / "out"), (std::vector<std::string>{"a.f", "z00002.f"}));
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
  const std::string USAGE = "Usage: unitsplit [-q] [-C DIR] [--free|--fixed] [-e NAME]... [--list] [FILE...]";
  const std::vector<Answer> answers = {
      {{"--help"}, 0, USAGE, ""},
      {{"-h"}, 0, USAGE, ""},
      {{"-C", "out", "-h", "one.txt"}, 0, USAGE, ""},
      {{"--help", "--foo"}, 0, USAGE, ""},
      {{"--version"}, 0, std::string("unitsplit ") + UNITSPLIT_VERSION, ""},
      {{"--foo"}, 2, "", "unitsplit: unrecognized option '--foo'\n" + HINT},
      {{"--foo", "--help"}, 2, "", "unitsplit: unrecognized option '--foo'\n" + HINT},
      {{"one.txt", "--help"}, 0, USAGE, ""},
      {{"one.txt", "--vers"}, 0, std::string("unitsplit ") + UNITSPLIT_VERSION, ""},
      {{"--d"}, 2, "", "unitsplit: option '--directory' requires an argument\n" + HINT},
      {{"one.txt", "--quiet=no"}, 2, "", "unitsplit: option '--quiet' doesn't allow an argument\n" + HINT},
      {{"one.txt", "-x"}, 2, "", "unitsplit: invalid option -- 'x'\n" + HINT},
      {{"-x", "one.txt"}, 2, "", "unitsplit: invalid option -- 'x'\n" + HINT},
      {{"-hx"}, 0, USAGE, ""},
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
  for (const char* part : {"-C DIR", "--directory=DIR", "-q, --quiet", "--free, --fixed", "-e NAME", "--extract=NAME",
                           "--list", "-h, --help", "--version", "standard input", "\"-\"", "POSIXLY_CORRECT"})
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

// A pipe already full, whose reader never reads: a write to it waits.
struct FullPipe {
  int reader = -1, writer = -1;
  FullPipe() {
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0) return;
    reader = ends[0];
    writer = ends[1];
    int flags = fcntl(writer, F_GETFL);
    fcntl(writer, F_SETFL, flags | O_NONBLOCK);
    const std::string block(4096, 'x');
    while (write(writer, block.data(), block.size()) > 0) {
    }
    fcntl(writer, F_SETFL, flags);
  }
  ~FullPipe() {
    if (reader >= 0) close(reader);
    if (writer >= 0) close(writer);
  }
  FullPipe(const FullPipe&) = delete;
  FullPipe& operator=(const FullPipe&) = delete;
};

// Help, the version and a command-line error that wait for a stalled
// standard output or error end at a signal, by the signal, as the operand
// form does: nothing holds it off while the command line is told.
TEST(CommandLine, ASignalEndsHelpVersionAndErrorsWaitingToBeShown) {
  if (access("/proc/self/syscall", R_OK) != 0) GTEST_SKIP() << "no /proc/<pid>/syscall";
  struct Case {
    std::vector<std::string> args;
    bool on_error;  // standard error stalls, not standard output
  };
  const Case cases[] = {{{"--help"}, false}, {{"--version"}, false}, {{"--help", "one.txt"}, false},
                        {{"--bogus"}, true}, {{"-e"}, true}, {{"-C", "nowhere"}, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.front() + (c.args.size() > 1 ? " " + c.args.back() : ""));
    TempDir dir;
    lay_out(dir, SOURCES);
    FullPipe stalled;
    ASSERT_GE(stalled.writer, 0);
    RunOptions options;
    options.cwd = dir.path();
    options.args = c.args;
    (c.on_error ? options.stderr_fd : options.stdout_fd) = stalled.writer;
    Child child = spawn_unitsplit(options, false);
    bool waiting = within(std::chrono::seconds(30), [&] {
      long call = blocked_in(child.pid);
      return call == SYS_write || call == SYS_ppoll || call == SYS_poll;
    });
    if (waiting) kill(child.pid, SIGTERM);
    int status = ended_within(child.pid, std::chrono::seconds(10));
    if (status == -1) kill(child.pid, SIGKILL);
    finish(child, 10);
    ASSERT_TRUE(waiting) << "the run never waited to write";
    EXPECT_TRUE(status != -1 && WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM)
        << "not ended by the signal: status " << status;
    EXPECT_EQ(tree(dir.path()), SOURCES);
  }
}

// getopt_long's words are held before they are shown, and a file size limit
// must not cut them: the process writes no file of its own.
TEST(CommandLine, AnOptionErrorIsShownWholeUnderAFileSizeLimit) {
  const std::string option = "--" + std::string(5000, 'o');
  struct Case {
    std::string arg, err;
  } cases[] = {{"-x", "unitsplit: invalid option -- 'x'\n"},
               {option, "unitsplit: unrecognized option '" + option + "'\n"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arg.substr(0, 8));
    RunOptions options;
    options.args = {c.arg};
    options.file_size_limit = 0;
    RunResult r = run_unitsplit(options);
    EXPECT_EQ(r.exit_status, 2);
    EXPECT_EQ(r.err, c.err + HINT);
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
// for more ends it: no message, the process killed by that signal, the output
// file complete as far as it was read.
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
  EXPECT_EQ(r.term_signal, SIGTERM);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out, "a.f\n");
  EXPECT_EQ(read_file(dir / "a.f"), options.stdin_data);
}

}  // namespace
}  // namespace e2e
