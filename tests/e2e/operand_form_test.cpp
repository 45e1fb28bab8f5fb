// The operand form end to end: its one-line messages, the run going on past a
// source that cannot be opened or read, plain names, no unit replacing
// another, carriage returns before line ends, long operand paths, the
// program's name in messages, and a shell loop that Ctrl-C stops.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <dirent.h>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "file_support.hpp"
#include "harness.hpp"
#include "process_watch.hpp"
#include "skips.hpp"

namespace e2e {
namespace {

const std::string SUB_A = "      SUBROUTINE A\n      X = 1\n      END\n";
const std::string SUB_B = "      SUBROUTINE B\n      END\n";

std::string line(const std::string& subject, const std::string& text) {
  return "unitsplit: " + subject + ": " + text + "\n";
}
std::string error_text(int error) { return std::strerror(error); }

// One message of the table, in a run with "-C out" or without: `root` is the
// starting directory, `out` where the outputs go (root itself, or root/out),
// `shown` what the message puts before an output's name ("" or "out/").
struct MessageCase {
  std::string label;
  std::function<void(const std::string& root, const std::string& out)> set_up;
  std::vector<std::string> operands;
  std::function<std::string(const std::string& shown)> err;
  std::vector<std::string> names = {};  // echoed before the failure
  bool unprivileged = false;
  std::string stdout_path = {};
};

std::vector<MessageCase> message_cases() {
  auto source = [](const std::string& root, const std::string&) { write_file(root + "/src.txt", SUB_A); };
  return {
      {"a source that does not exist", source, {"nosuch.f"},
       [](const std::string&) { return line("nosuch.f", error_text(ENOENT)); }},
      {"an empty operand", source, {""}, [](const std::string&) { return line("''", error_text(ENOENT)); }},
      {"a source the user may not read",
       [](const std::string& root, const std::string&) {
         write_file(root + "/src.txt", SUB_A);
         set_mode(root + "/src.txt", 0);
       },
       {"src.txt"}, [](const std::string&) { return line("src.txt", error_text(EACCES)); }, {}, true},
      {"a directory that open refuses",
       [](const std::string& root, const std::string&) { make_dir(root + "/locked", 0); }, {"locked"},
       [](const std::string&) { return line("locked", error_text(EACCES)); }, {}, true},
      {"a directory as the source: opened, not read",
       [](const std::string& root, const std::string&) { make_dir(root + "/sub", 0755); }, {"sub"},
       [](const std::string&) { return line("sub", "read error: " + error_text(EISDIR)); }},
      {"an output that cannot be created (a link to a missing directory)",
       [](const std::string& root, const std::string& out) {
         write_file(root + "/src.txt", SUB_A);
         make_symlink("nodir/a.f", out + "/a.f");
       },
       {"src.txt"}, [](const std::string& shown) { return line(shown + "a.f", error_text(ENOENT)); }},
      {"an output name that designates a source",
       [](const std::string& root, const std::string& out) {
         write_file(root + "/b.f", SUB_A + SUB_B);
         if (out != root) make_symlink("../b.f", out + "/b.f");
       },
       {"b.f"}, [](const std::string& shown) { return line(shown + "b.f", "output file is a source of this run"); },
       {"a.f"}},
      {"an output name that designates a FIFO",
       [](const std::string& root, const std::string& out) {
         write_file(root + "/src.txt", SUB_A);
         must(mkfifo((out + "/a.f").c_str(), 0666), "mkfifo");
       },
       {"src.txt"}, [](const std::string& shown) { return line(shown + "a.f", "output file is a FIFO"); }},
      {"an existing output the user may not write",
       [](const std::string& root, const std::string& out) {
         write_file(root + "/src.txt", SUB_A);
         write_file(out + "/a.f", "old\n");
         set_mode(out + "/a.f", 0444);
       },
       {"src.txt"}, [](const std::string& shown) { return line(shown + "a.f", error_text(EACCES)); }, {"a.f"},
       true},
      {"an output name that is a directory",
       [](const std::string& root, const std::string& out) {
         write_file(root + "/src.txt", SUB_A);
         make_dir(out + "/a.f", 0755);
       },
       {"src.txt"}, [](const std::string& shown) { return line(shown + "a.f", error_text(EISDIR)); }, {"a.f"}},
      {"output bytes that cannot be stored",
       [](const std::string& root, const std::string& out) {
         write_file(root + "/src.txt", SUB_A);
         make_symlink("/dev/full", out + "/a.f");
       },
       {"src.txt"},
       [](const std::string& shown) { return line(shown + "a.f", "write error: " + error_text(ENOSPC)); },
       {"a.f"}},
      // An output that cannot be cut back needs a failing ftruncate: the
      // fault-injection tests give that line exactly.
      {"standard output that cannot take the names", source, {"src.txt"},
       [](const std::string&) { return "unitsplit: write error: " + error_text(ENOSPC) + "\n"; }, {}, false,
       "/dev/full"},
  };
}

TEST(OperandForm, EveryMessageIsOneLineWithAndWithoutDirectory) {
  bool skipped_unprivileged = false;
  for (const MessageCase& c : message_cases()) {
    for (bool with_directory : {false, true}) {
      SCOPED_TRACE(c.label + (with_directory ? ", with -C out" : ", without -C"));
      if (c.unprivileged && !can_run_unprivileged()) {
        skipped_unprivileged = true;
        continue;
      }
      if ((c.stdout_path == "/dev/full" || c.label.find("stored") != std::string::npos) &&
          access("/dev/full", W_OK) != 0) {
        ADD_FAILURE() << "no writable /dev/full";
        continue;
      }
      TempDir dir;
      std::string out = dir.path();
      RunOptions options;
      options.cwd = dir.path();
      if (with_directory) {
        make_dir(dir / "out", 0777);
        out = dir / "out";
        options.args = {"-C", "out"};
      }
      c.set_up(dir.path(), out);
      for (const std::string& operand : c.operands) options.args.push_back(operand);
      options.unprivileged = c.unprivileged;
      options.stdout_path = c.stdout_path;
      RunResult r = run_unitsplit(options);
      EXPECT_FALSE(r.timed_out);
      EXPECT_EQ(r.exit_status, 1);
      EXPECT_EQ(r.err, c.err(with_directory ? "out/" : ""));
      std::string names;
      for (const std::string& name : c.names) names += name + "\n";
      if (c.stdout_path.empty()) {
        EXPECT_EQ(r.out, names);
      }
    }
  }
  if (skipped_unprivileged) GTEST_SKIP() << NEEDS_ROOT << " (the permission rows were not run)";
}

// A source that cannot be opened or read is passed over: the good ones
// around it are split, and the status says that one failed. Every
// output-side failure ends the run at once.
TEST(OperandForm, TheRunGoesOnPastASourceThatCannotBeOpenedOrRead) {
  TempDir dir;
  write_file(dir / "one.txt", SUB_A);
  write_file(dir / "two.txt", SUB_B);
  make_dir(dir / "sub", 0755);
  RunOptions options;
  options.cwd = dir.path();
  options.args = {"one.txt", "missing.txt", "sub", "two.txt"};
  RunResult r = run_unitsplit(options);
  EXPECT_EQ(r.exit_status, 1);
  EXPECT_EQ(r.err, line("missing.txt", error_text(ENOENT)) + line("sub", "read error: " + error_text(EISDIR)));
  EXPECT_EQ(r.out, "a.f\nb.f\n");
  EXPECT_EQ(read_file(dir / "a.f"), SUB_A);
  EXPECT_EQ(read_file(dir / "b.f"), SUB_B);

  // An output failure stops the run: the later source is not split.
  TempDir stops;
  write_file(stops / "one.txt", SUB_A);
  write_file(stops / "two.txt", SUB_B);
  make_dir(stops / "a.f", 0755);
  options.cwd = stops.path();
  options.args = {"one.txt", "two.txt"};
  r = run_unitsplit(options);
  EXPECT_EQ(r.exit_status, 1);
  EXPECT_EQ(r.err, line("a.f", error_text(EISDIR)));
  EXPECT_FALSE(file_exists(stops / "b.f"));
}

// Standard output that stops taking the names is an output failure too: the
// file whose name it did not take is completed, no later one is begun, no
// later source is opened, and a listing stops where its line failed.
TEST(OperandForm, StandardOutputThatFailsEndsTheRunBeforeTheNextFile) {
  if (access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no writable /dev/full";
  // More names than standard output's buffer holds, so that it fails
  // within the run.
  const int units = 20000;
  std::string fixed, free_form;
  for (int i = 0; i < units; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "s%05d", i);
    fixed += std::string("      SUBROUTINE ") + name + "\n      X = 1\n      END\n";
    free_form += std::string("subroutine ") + name + "\n  x = 1\nend\n";
  }
  const std::string no_space = "unitsplit: write error: " + error_text(ENOSPC) + "\n";
  for (const char* source : {"big.f", "big.f90"}) {
    SCOPED_TRACE(source);
    TempDir dir;
    write_file(dir / "big.f", fixed);
    write_file(dir / "big.f90", free_form);
    make_dir(dir / "out", 0755);
    RunOptions options;
    options.cwd = dir.path();
    options.args = {"-C", "out", source, "missing.f"};
    options.stdout_path = "/dev/full";
    RunResult r = run_unitsplit(options);
    EXPECT_EQ(r.exit_status, 1);
    EXPECT_EQ(r.err, no_space);
    std::vector<std::string> files = list_dir(dir / "out");
    ASSERT_FALSE(files.empty());
    EXPECT_LT(files.size(), static_cast<std::size_t>(units));
    const bool is_free = std::string(source) == "big.f90";
    for (const std::string& file : files) {
      std::string stem = file.substr(0, file.find('.'));
      EXPECT_EQ(read_file(dir / ("out/" + file)),
                is_free ? "subroutine " + stem + "\n  x = 1\nend\n"
                        : "      SUBROUTINE " + stem + "\n      X = 1\n      END\n")
          << file;
    }
  }
  TempDir dir;
  write_file(dir / "big.f", fixed);
  RunOptions options;
  options.cwd = dir.path();
  options.args = {"--list", "big.f", "missing.f"};
  options.stdout_path = "/dev/full";
  RunResult r = run_unitsplit(options);
  EXPECT_EQ(r.exit_status, 1);
  EXPECT_EQ(r.err, no_space);
}

// Names as they stand; -q prints none, and a failure is still reported.
TEST(OperandForm, NamesArePlainLinesAndQuietPrintsNone) {
  TempDir dir;
  write_file(dir / "src.txt", SUB_A + "      BLOCK DATA\n      END\n" + SUB_B);
  RunOptions options;
  options.cwd = dir.path();
  options.args = {"src.txt"};
  EXPECT_EQ(run_unitsplit(options).out, "a.f\nz00002.f\nb.f\n");
  options.args = {"-q", "src.txt", "missing"};
  RunResult r = run_unitsplit(options);
  EXPECT_EQ(r.exit_status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, line("missing", error_text(ENOENT)));
  EXPECT_EQ(read_file(dir / "b.f"), SUB_B);
}

// No unit replaces another in one run; files from before it are replaced in
// place. Without operands units of one name still replace each other.
TEST(OperandForm, ADuplicateNameGetsTheNextFreeSuffix) {
  const std::string av1 = "      SUBROUTINE AV\n      X = 1\n      END\n";
  const std::string av2 = "      SUBROUTINE AV\n      X = 2\n      END\n";
  const std::string av3 = "      SUBROUTINE AV\n      X = 3\n      END\n";
  // A unit of its own whose name is "av.2" takes that name first.
  const std::string dotted = "      SUBROUTINE AV.2\n      END\n";
  TempDir dir;
  write_file(dir / "one.txt", av1 + dotted + av2);
  write_file(dir / "two.txt", av3);
  write_file(dir / "av.f", "from an earlier run, and longer than the new content\n\n\n\n");
  ino_t before = stat_of(dir / "av.f").st_ino;
  RunOptions options;
  options.cwd = dir.path();
  options.args = {"one.txt", "two.txt"};
  RunResult r = run_unitsplit(options);
  EXPECT_EQ(r.exit_status, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out, "av.f\nav.2.f\nav.3.f\nav.4.f\n");
  EXPECT_EQ(read_file(dir / "av.f"), av1);
  EXPECT_EQ(stat_of(dir / "av.f").st_ino, before) << "the file from before the run was not replaced in place";
  EXPECT_EQ(read_file(dir / "av.2.f"), dotted);
  EXPECT_EQ(read_file(dir / "av.3.f"), av2);
  EXPECT_EQ(read_file(dir / "av.4.f"), av3);

  TempDir old_form;
  write_file(old_form / "one.txt", av1 + av2);
  RunResult legacy = run_in(old_form.path(), "one.txt");
  EXPECT_EQ(legacy.out, echo_line("av.f") + echo_line("av.f"));
  EXPECT_EQ(list_dir(old_form.path()), (std::vector<std::string>{"av.f", "one.txt"}));
  EXPECT_EQ(read_file(old_form / "av.f"), av2);
}

// A carriage return before the line end (or at the end of a last line
// without one) is no part of the header, the name or an interface
// statement; the lines are written with it. Both forms, both copy paths
// (a source of many plain lines goes over in runs, a short one line by line).
TEST(OperandForm, CarriageReturnsBeforeLineEndsInBothForms) {
  std::string filler;
  for (int i = 0; i < 200; ++i) filler += "      X" + std::to_string(i) + " = 1\r\n";
  const std::string demo = "      SUBROUTINE DEMO\r\n" + filler +
                           "      INTERFACE\r\n      SUBROUTINE INNER\r\n      END\r\n      END INTERFACE\r\n"
                           "      END\r\n";
  const std::string block = "      BLOCK DATA\r\n" + filler + "      END\r\n";
  const std::string last = "      FUNCTION LAST(X)\r\n      END\r";
  for (bool operand_form : {true, false}) {
    SCOPED_TRACE(operand_form ? "operand form" : "name on standard input");
    TempDir dir;
    write_file(dir / "src.txt", demo + block + last);
    RunResult r;
    if (operand_form) {
      RunOptions options;
      options.cwd = dir.path();
      options.args = {"src.txt"};
      r = run_unitsplit(options);
      EXPECT_EQ(r.out, "demo.f\nz00002.f\nlast.f\n");
    } else {
      r = run_in(dir.path(), "src.txt");
      EXPECT_EQ(r.out, echo_line("demo.f") + echo_line("z00002.f") + echo_line("last.f"));
    }
    EXPECT_EQ(r.exit_status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(read_file(dir / "demo.f"), demo);
    EXPECT_EQ(read_file(dir / "z00002.f"), block);
    EXPECT_EQ(read_file(dir / "last.f"), last + "\n");
  }
}

// An operand of any length the system takes: here a path of 1,000 bytes.
TEST(OperandForm, AThousandBytePathIsAnOperandLikeAnyOther) {
  TempDir dir;
  std::string path;
  while (path.size() < 1000 - 105) {
    path += std::string(99, 'd') + "/";
    make_dir(dir / path, 0755);
  }
  path += std::string(1000 - path.size(), 's');
  ASSERT_EQ(path.size(), 1000u);
  write_file(dir / path, SUB_A);
  RunOptions options;
  options.cwd = dir.path();
  options.args = {path, path + "x"};
  RunResult r = run_unitsplit(options);
  EXPECT_EQ(r.exit_status, 1);
  EXPECT_EQ(r.out, "a.f\n");
  EXPECT_EQ(r.err, line(path + "x", error_text(ENOENT)));
  EXPECT_EQ(read_file(dir / "a.f"), SUB_A);
}

// getopt_long's wording after "unitsplit: ", whatever path started the program.
TEST(OperandForm, MessagesSayUnitsplitWhateverTheProgramIsCalled) {
  TempDir dir;
  RunOptions options;
  options.cwd = dir.path();
  options.program_name = "/opt/tools/bin/split-units";
  options.args = {"--bogus", "x.f"};
  RunResult r = run_unitsplit(options);
  EXPECT_EQ(r.exit_status, 2);
  EXPECT_EQ(r.err, "unitsplit: unrecognized option '--bogus'\nTry 'unitsplit --help'.\n");
  options.args = {"x.f", "-C"};
  r = run_unitsplit(options);
  EXPECT_EQ(r.exit_status, 2);
  EXPECT_EQ(r.err, "unitsplit: option requires an argument -- 'C'\nTry 'unitsplit --help'.\n");
  options.args = {"x.f"};
  r = run_unitsplit(options);
  EXPECT_EQ(r.err, line("x.f", error_text(ENOENT)));
}

TEST(OperandForm, VersionGivesCopyrightAndLicence) {
  for (const char* option : {"--version", "--vers", "--v"}) {
    SCOPED_TRACE(option);
    RunOptions options;
    options.args = {option};
    RunResult r = run_unitsplit(options);
    EXPECT_EQ(r.exit_status, 0);
    EXPECT_EQ(r.err, "");
    std::istringstream lines(r.out);
    std::string first, copyright, licence, more;
    std::getline(lines, first);
    std::getline(lines, copyright);
    std::getline(lines, licence);
    EXPECT_EQ(first, std::string("unitsplit ") + UNITSPLIT_VERSION);
    EXPECT_EQ(copyright.rfind("Copyright (c) ", 0), 0u) << copyright;
    EXPECT_NE(licence.find("MIT"), std::string::npos) << licence;
    EXPECT_FALSE(std::getline(lines, more)) << "more than three lines: " << r.out;
  }
}

constexpr int MANY_UNITS = 3000;

std::string many_units() {
  std::string source;
  for (int i = 0; i < MANY_UNITS; ++i) source += "      SUBROUTINE U" + std::to_string(i) + "\n      END\n";
  return source;
}

// Runs `options` in `dir`, which gets the source src.txt of many units,
// under rising data limits, from below the first
// under which the binary starts up to the first under which the run
// completes, which `complete` checks; every run that starts must complete
// or end with the one line, and `exhausted` checks what it left. Searched,
// as the first limit under which the binary starts is not fixed. Whether
// some limit ran out of memory in the run.
bool exhausted_somewhere(RunOptions options, const TempDir& dir, const std::function<void(const RunResult&)>& complete,
                         const std::function<void(const RunResult&)>& exhausted) {
  write_file(dir / "src.txt", many_units());
  options.cwd = dir.path();
  options.timeout_seconds = 60;
  auto run_at = [&](long limit) {
    options.data_limit = limit;
    for (const std::string& name : list_dir(dir.path()))
      if (name != "src.txt") std::remove((dir / name).c_str());
    return run_unitsplit(options);
  };
  auto loader_failure = [](const RunResult& r) { return r.term_signal != 0 || r.exit_status == 127; };
  constexpr long COARSE = 64 * 1024, FINE = 8 * 1024, HIGHEST = 256L * 1024 * 1024;
  // The first limit under which the binary starts at all, roughly.
  long first = COARSE;
  while (first <= HIGHEST && loader_failure(run_at(first))) first += COARSE;
  EXPECT_LE(first, HIGHEST) << "the binary never started";
  bool started = false, ran_out = false, completed = false;
  for (long limit = first - COARSE; limit <= HIGHEST && !completed; limit += FINE) {
    SCOPED_TRACE("data limit " + std::to_string(limit));
    RunResult r = run_at(limit);
    if (loader_failure(r)) {
      EXPECT_FALSE(started) << "signal " << r.term_signal << " after a start at a lower limit";
      if (started) break;
      continue;
    }
    started = true;
    if (r.exit_status == 0) {
      completed = true;
      EXPECT_EQ(r.err, "");
      complete(r);
      continue;
    }
    EXPECT_EQ(r.exit_status, 1);
    EXPECT_EQ(r.err, "unitsplit: memory exhausted\n");
    if (r.exit_status != 1 || r.err != "unitsplit: memory exhausted\n") break;
    ran_out = true;
    exhausted(r);
  }
  EXPECT_TRUE(completed);
  return ran_out;
}

// Out of memory while the table of written names grows: the one line, the
// files written so far complete.
TEST(OperandForm, MemoryExhaustedIsOneLine) {
#ifdef UNITSPLIT_SANITIZED
  GTEST_SKIP() << "the sanitizer runtime maps its shadow memory as data: no data limit can be set under it";
#endif
  TempDir dir;
  RunOptions options;
  options.args = {"src.txt"};
  bool ran_out = exhausted_somewhere(
      options, dir,
      [&](const RunResult&) { EXPECT_EQ(list_dir(dir.path()).size(), static_cast<std::size_t>(MANY_UNITS) + 1); },
      [&](const RunResult& r) {
        // Every name echoed is a complete file.
        std::istringstream names(r.out);
        for (std::string name; std::getline(names, name);)
          // u12.f holds SUBROUTINE U12.
          EXPECT_EQ(read_file(dir / name), "      SUBROUTINE U" + name.substr(1, name.size() - 3) + "\n      END\n");
      });
  EXPECT_TRUE(ran_out) << "no data limit ran out of memory in the run";
}

// The NAMEs of -e are held as the command line is read, before the form of
// the run is known: the operand form still says it in its one line.
TEST(OperandForm, MemoryExhaustedForTheNamesToExtractIsOneLine) {
#ifdef UNITSPLIT_SANITIZED
  GTEST_SKIP() << "the sanitizer runtime maps its shadow memory as data: no data limit can be set under it";
#endif
  TempDir dir;
  RunOptions options;
  // Enough of them that holding them takes more than starting does.
  for (int i = 0; i < 20000; ++i) options.args.insert(options.args.end(), {"-e", "u1"});
  options.args.push_back("src.txt");
  bool ran_out = exhausted_somewhere(
      options, dir,
      [&](const RunResult& r) {
        EXPECT_EQ(r.out, "u1.f\n");
        EXPECT_EQ(list_dir(dir.path()), (std::vector<std::string>{"src.txt", "u1.f"}));
      },
      [&](const RunResult& r) {
        if (r.out.empty()) {
          EXPECT_EQ(list_dir(dir.path()), std::vector<std::string>{"src.txt"});
        }
      });
  EXPECT_TRUE(ran_out) << "no data limit ran out of memory in the run";
}

// ---------------------------------------------------------------------------
// Ctrl-C in a shell loop: the loop stops, since the run dies by the signal.

// The pid of a child of `parent` running `program` (its comm), or -1.
pid_t child_running(pid_t parent, const std::string& program) {
  DIR* proc = opendir("/proc");
  if (proc == nullptr) return -1;
  pid_t found = -1;
  while (dirent* entry = readdir(proc)) {
    pid_t pid = static_cast<pid_t>(std::atoi(entry->d_name));
    if (pid <= 0) continue;
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    std::size_t open = text.find('('), close = text.rfind(')');
    if (open == std::string::npos || close == std::string::npos) continue;
    std::istringstream rest(text.substr(close + 2));
    char state;
    pid_t ppid = -1;
    rest >> state >> ppid;
    if (ppid == parent && text.substr(open + 1, close - open - 1) == program) found = pid;
  }
  closedir(proc);
  return found;
}

TEST(OperandForm, InterruptKeyStopsAShellLoop) {
  if (access("/bin/bash", X_OK) != 0) GTEST_SKIP() << "bash is not installed";
  if (!proc_syscall_readable()) GTEST_SKIP() << "/proc/<pid>/syscall is missing: the moment cannot be fixed";
  TempDir dir;
  must(mkfifo((dir / "one.fifo").c_str(), 0644), "mkfifo");
  write_file(dir / "two.txt", SUB_B);
  make_dir(dir / "out", 0777);
  const std::string script = "for f in one.fifo two.txt; do \"$0\" -C out \"$f\" >> names; echo \"after $f\" >> log; "
                             "done; echo finished >> log";

  int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  ASSERT_GE(master, 0);
  ASSERT_EQ(grantpt(master), 0);
  ASSERT_EQ(unlockpt(master), 0);
  std::string slave = ptsname(master);
  std::string binary = unitsplit_binary();
  pid_t shell = fork();
  ASSERT_GE(shell, 0);
  if (shell == 0) {
    if (setsid() < 0) _exit(126);
    int fd = open(slave.c_str(), O_RDWR);
    if (fd < 0 || ioctl(fd, TIOCSCTTY, 0) != 0) _exit(126);
    dup2(fd, 0);
    dup2(fd, 1);
    dup2(fd, 2);
    if (chdir(dir.path().c_str()) != 0) _exit(126);
    for (int number : {SIGINT, SIGQUIT, SIGTERM, SIGHUP, SIGPIPE}) signal(number, SIG_DFL);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    execl("/bin/bash", "bash", "-c", script.c_str(), binary.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  // The first run reads the FIFO: half a unit, then it waits for more.
  int writer = fifo_writer(dir / "one.fifo");
  ASSERT_GE(writer, 0) << "the run never opened the FIFO";
  const std::string half = "      SUBROUTINE A\n      X = 1\n";
  ASSERT_EQ(write(writer, half.data(), half.size()), static_cast<ssize_t>(half.size()));
  pid_t run = -1;
  bool waiting = within(std::chrono::seconds(30), [&] {
    if (run < 0) run = child_running(shell, "unitsplit");
    return run > 0 && unread_bytes(writer) == 0 && blocked_in(run) >= 0;
  });
  ASSERT_TRUE(waiting) << "the run never settled waiting for the FIFO";
  char interrupt = 0x03;
  ASSERT_EQ(write(master, &interrupt, 1), 1);
  int status = ended_within(shell, std::chrono::seconds(30));
  close(writer);
  if (status == -1) {
    kill(shell, SIGKILL);
    waitpid(shell, &status, 0);
    FAIL() << "the shell did not end";
  }
  close(master);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGINT) << "the shell's status " << status;
  EXPECT_FALSE(file_exists(dir / "log")) << "the loop went on: " << read_file(dir / "log");
  EXPECT_EQ(read_file(dir / "names"), "a.f\n");
  EXPECT_EQ(read_file(dir / "out/a.f"), half);
  EXPECT_FALSE(file_exists(dir / "out/b.f"));
}

}  // namespace
}  // namespace e2e
