// The fatal report end to end: for the failures of the source name and its
// file, the exact lines on standard error, the exit status, and what is left
// on standard output and in the directory; and a complete run, which writes
// none. The output files' failures are in output_failures_test.cpp.

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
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
