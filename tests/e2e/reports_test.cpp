// The fatal report end to end: for every way a run can fail, the exact lines
// on standard error, the exit status, and what is left on standard output and
// in the directory.

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <stdexcept>
#include <string>
#include <vector>

#include "harness.hpp"

namespace e2e {
namespace {

constexpr char LIST_IO_READING[] =
    "last format: list io\n"
    "lately reading direct formatted external IO\n";

struct StdinCase {
  const char* what;
  std::string stdin_data;
  std::string err;
};

TEST(Reports, SourceNameFailuresOnStandardInput) {
  const std::vector<StdinCase> cases = {
      {"empty standard input", "",
       std::string("list in: end of file\napparent state: unit 5 (unnamed)\n") + LIST_IO_READING},
      {"only blanks, tabs and line ends", "  \t\n\n \t \n",
       std::string("list in: end of file\napparent state: unit 5 (unnamed)\n") + LIST_IO_READING},
      {"missing source file", "prog.f\n",
       perror_line("open", ENOENT) + "apparent state: unit 10 named prog.f\n" + LIST_IO_READING},
      {"empty quoted name", "''\n",
       std::string("open: null file name\napparent state: unit 10 named \n") + LIST_IO_READING},
      {"blank quoted name", "' '\n",
       std::string("open: null file name\napparent state: unit 10 named \n") + LIST_IO_READING},
  };
  for (const StdinCase& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    RunOptions options;
    options.cwd = dir.path();
    options.stdin_data = c.stdin_data;
    RunResult r = run_unitsplit(options);
    EXPECT_EQ(r.exit_status, 1);
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(list_dir(dir.path()), std::vector<std::string>{});
  }
}

// A directory the unprivileged user can read and enter but not write in,
// holding a readable source.
struct ClosedDirectory {
  TempDir top;
  std::string path = top / "closed";

  explicit ClosedDirectory(const std::string& source) {
    if (mkdir(path.c_str(), 0755) != 0) throw std::runtime_error("mkdir " + path);
    write_file(path + "/src.f", source);
    if (chmod((path + "/src.f").c_str(), 0644) != 0 || chmod(path.c_str(), 0555) != 0)
      throw std::runtime_error("chmod in " + path);
  }
};

struct UncreatableCase {
  const char* what;
  std::string source;
  std::string err_after_first_line;
};

TEST(Reports, OutputFileThatCannotBeCreated) {
  if (geteuid() != 0) GTEST_SKIP() << "running as the unprivileged user needs root";
  const std::vector<UncreatableCase> cases = {
      {"named unit", "      subroutine abc\n      end\n",
       "apparent state: unit 11 named abc.f\nlately reading sequential formatted external IO\n"},
      // The numbered name was just written in memory: the state shows that
      // write, with the name being connected.
      {"numbered unit", "c comment\n      block data\n      end\n",
       "apparent state: unit 11 named z00001.f\nlately writing sequential formatted external IO\n"},
  };
  for (const UncreatableCase& c : cases) {
    SCOPED_TRACE(c.what);
    ClosedDirectory dir(c.source);
    RunOptions options;
    options.cwd = dir.path;
    options.stdin_data = "src.f\n";
    options.unprivileged = true;
    RunResult r = run_unitsplit(options);
    EXPECT_EQ(r.exit_status, 1);
    EXPECT_EQ(r.err, perror_line("open", EACCES) + c.err_after_first_line);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(list_dir(dir.path), std::vector<std::string>{"src.f"});
    EXPECT_EQ(read_file(dir.path + "/src.f"), c.source);
  }
}

TEST(Reports, ReadOnlyExistingOutputFileRefusesTheFirstWrite) {
  if (geteuid() != 0) GTEST_SKIP() << "running as the unprivileged user needs root";
  TempDir dir;
  const std::string source = "      subroutine abc\n      end\n";
  const std::string old = "c     kept as it was\n";
  write_file(dir / "src.f", source);
  write_file(dir / "abc.f", old);
  ASSERT_EQ(chmod((dir / "abc.f").c_str(), 0444), 0);
  RunOptions options;
  options.cwd = dir.path();
  options.stdin_data = "src.f\n";
  options.unprivileged = true;
  RunResult r = run_unitsplit(options);
  EXPECT_EQ(r.exit_status, 1);
  EXPECT_EQ(r.err,
            "write start: can't write file\n"
            "apparent state: unit 11 named abc.f\n"
            "last format: (a)\n"
            "lately writing sequential formatted external IO\n");
  EXPECT_EQ(r.out, echo_line("abc.f"));
  EXPECT_EQ(read_file(dir / "abc.f"), old);
  EXPECT_EQ(list_dir(dir.path()), (std::vector<std::string>{"abc.f", "src.f"}));
}

struct CompleteCase {
  const char* what;
  std::string source;
  std::vector<std::string> outputs;
};

TEST(Reports, CompleteRunWritesNothingOnStandardError) {
  const std::vector<CompleteCase> cases = {
      {"empty source", "", {}},
      {"no header", "      x = 1\n      end\n", {}},
      {"several units, numbered one included",
       "      subroutine a\n      end\n      block data\n      end\n      function f(x)\n      end\n",
       {"a.f", "f.f", "z00002.f"}},
  };
  for (const CompleteCase& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    write_file(dir / "src.f", c.source);
    RunOptions options;
    options.cwd = dir.path();
    options.stdin_data = "src.f\n";
    RunResult r = run_unitsplit(options);
    EXPECT_EQ(r.exit_status, 0);
    EXPECT_EQ(r.err, "");
    std::vector<std::string> expected = c.outputs;
    expected.push_back("src.f");
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(list_dir(dir.path()), expected);
  }
}

}  // namespace
}  // namespace e2e
