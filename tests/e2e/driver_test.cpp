// The splitting driver end to end: which lines reach which file, with what
// bytes, and the echo lines that announce the files.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "harness.hpp"

namespace e2e {
namespace {

// Runs the splitter on `source` (stored as src.txt) in `cwd`, or in the
// directory itself, and checks the marks of a complete run.
RunResult split(const TempDir& dir, const std::string& source, const std::string& cwd = "") {
  // With cwd left empty the source sits in the temporary directory itself, so src.txt turns up in
  // each listing a test makes of that directory.
  std::string work = cwd.empty() ? dir.path() : cwd;
  write_file(work + "/src.txt", source);
  RunOptions options;
  options.cwd = work;
  // The name is relative, so the run finds the source only because its working directory is the
  // one the source was just written to.
  options.stdin_data = "src.txt\n";
  RunResult r = run_unitsplit(options);
  // EXPECT is used because the ASSERT macros return without a value and cannot stand in a function
  // that returns a result. A failed run therefore still goes on to the caller's own checks.
  EXPECT_EQ(r.exit_status, 0);
  EXPECT_EQ(r.err, "");
  return r;
}

// The echo lines are joined with nothing between them, so comparing with the whole standard output
// checks names, order and padding at once, and an empty list of names stands for no output.
std::string echoes(const std::vector<std::string>& names) {
  std::string out;
  for (const std::string& name : names) out += echo_line(name);
  return out;
}

TEST(Driver, WritesEveryUnitToItsOwnFileAndEchoesItsName) {
  TempDir dir;
  RunResult r = split(dir,
                      "c leading comment, dropped\n"
                      "      SUBROUTINE FOO(A)   \n"
                      "      A = 1\n"
                      "      END\n"
                      "C     comment before the next header ends foo.f\n"
                      "      real function bar(x)\n"
                      "      bar = x\n"
                      "      end\n");
  EXPECT_EQ(r.out, echoes({"foo.f", "bar.f"}));
  // The header loses its trailing blanks but keeps its upper case, while the file name is
  // lower-cased. The comment after END still belongs to foo.f, because a unit runs up to the next
  // header.
  EXPECT_EQ(read_file(dir / "foo.f"),
            "      SUBROUTINE FOO(A)\n      A = 1\n      END\nC     comment before the next header ends foo.f\n");
  EXPECT_EQ(read_file(dir / "bar.f"), "      real function bar(x)\n      bar = x\n      end\n");
  EXPECT_EQ(list_dir(dir.path()), (std::vector<std::string>{"bar.f", "foo.f", "src.txt"}));
}

TEST(Driver, SourceWithoutAnyHeaderCreatesNothing) {
  // Each source comes close to a header but fails one rule: a quote stands before the keyword,
  // "end" stands directly before it, something other than a blank is in columns 1 to 6 (a tab, a
  // continuation mark, a comment letter), or the keyword lacks its blank, as in "blockdata x" and
  // "function(x)".
  const std::string sources[] = {
      "",
      "c only a comment\n",
      "      x = 1\n      end\n",
      "      print *, 'a subroutine b'\n",
      "      end subroutine foo\n      endfunction f\n      END PROGRAM P\n",
      "\tsubroutine foo\n     1subroutine foo\nc     subroutine foo\n",
      "      blockdata x\n      real function(x)\n",
      "      x = 1",
  };
  for (const std::string& source : sources) {
    SCOPED_TRACE(source);
    // A fresh directory for each source keeps a file created by one case from showing up in the
    // listing of the next.
    TempDir dir;
    RunResult r = split(dir, source);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(list_dir(dir.path()), std::vector<std::string>{"src.txt"});
  }
}

TEST(Driver, LinesBeforeTheFirstHeaderAreDropped) {
  TempDir dir;
  RunResult r = split(dir,
                      "c     subroutine named in a comment\n"
                      "      print *, 'a subroutine b'\n"
                      "      x = 1\n"
                      "\n"
                      "      end subroutine old\n"
                      "      subroutine first\n"
                      "      end\n");
  EXPECT_EQ(r.out, echo_line("first.f"));
  EXPECT_EQ(read_file(dir / "first.f"), "      subroutine first\n      end\n");
  EXPECT_EQ(list_dir(dir.path()), (std::vector<std::string>{"first.f", "src.txt"}));
}

TEST(Driver, LinesAreCutAtColumn92AndTrimmed) {
  const std::string digits = "1234567890";
  std::string long_text;
  while (long_text.size() < 94) long_text += digits;
  // The loop stops at 100 characters, the first multiple of ten not below 94. Cutting back to 94
  // makes the line exactly 100 columns with the six leading blanks.
  long_text.resize(94);
  const std::string full = "      " + long_text;         // 100 columns
  const std::string exact = full.substr(0, 92);           // what is left of it
  // The text "tail" starts in column 102, so the cut leaves only blanks after "x = 1". They go as
  // well only if trimming comes after the cut.
  const std::string tail_cut = "      x = 1" + std::string(90, ' ') + "tail";
  // The first part fills 11 + 81 = 92 columns, so the keyword starts in column 93. The line stays
  // in cut.f only if it is cut before it is tested for a header; otherwise a late.f would appear.
  const std::string late_keyword = "      y = 2" + std::string(81, ' ') + "subroutine late";
  const std::string long_name = "      subroutine " + std::string(80, 'n');

  TempDir dir;
  RunResult r = split(dir,
                      "      subroutine cut          \n" +
                      full + "\n" +
                      exact + "          \n" +
                      tail_cut + "\n" +
                      late_keyword + "\n" +
                      "            \n"
                      "\n"
                      "      z = 3\t  \n"
                      "      w = 4\r\n" +
                      long_name + "\n"
                      "      end\n");
  // The name starts in column 18, which leaves 92 - 17 = 75 of its 80 letters. The file name is
  // taken from the cut line too.
  const std::string cut_name = std::string(75, 'n') + ".f";
  EXPECT_EQ(r.out, echoes({"cut.f", cut_name}));
  // Only blanks are trimmed: the tab after "z = 3" and the carriage return after "w = 4" stay. A
  // line of blanks becomes an empty line and is not dropped.
  EXPECT_EQ(read_file(dir / "cut.f"),
            "      subroutine cut\n" +
            exact + "\n" +
            exact + "\n" +
            "      x = 1\n"
            "      y = 2\n"
            "\n"
            "\n"
            "      z = 3\t\n"
            "      w = 4\r\n");
  EXPECT_EQ(read_file(dir / cut_name), long_name.substr(0, 92) + "\n      end\n");
  EXPECT_EQ(list_dir(dir.path()), (std::vector<std::string>{"cut.f", cut_name, "src.txt"}));
}

TEST(Driver, LaterUnitOfTheSameNameReplacesTheFile) {
  TempDir dir;
  RunResult r = split(dir,
                      "      subroutine a\n"
                      "      x = 1\n"
                      "      y = 2\n"
                      "      end\n"
                      "      function b()\n"
                      "      end\n"
                      "      SUBROUTINE A(X)\n"
                      "      end\n");
  // There is one echo line per header, not per file, so a.f is announced twice.
  EXPECT_EQ(r.out, echoes({"a.f", "b.f", "a.f"}));
  // The second unit is shorter than the first, so lines left over from the old content would show
  // here if the file were not emptied before it is rewritten.
  EXPECT_EQ(read_file(dir / "a.f"), "      SUBROUTINE A(X)\n      end\n");
  EXPECT_EQ(read_file(dir / "b.f"), "      function b()\n      end\n");
  EXPECT_EQ(list_dir(dir.path()), (std::vector<std::string>{"a.f", "b.f", "src.txt"}));
}

// The cases vary how the source ends: on a header with and without a line end, and on an END line
// without one, bare or followed by blanks. The last line is written with a line end in each case,
// and a header there still gets its file and echo line.
TEST(Driver, LastLineOfTheSourceIsWritten) {
  const struct {
    std::string source, a, b;
  } cases[] = {
      {"      subroutine a\n      end\n      subroutine b\n", "      subroutine a\n      end\n",
       "      subroutine b\n"},
      {"      subroutine a\n      end\n      subroutine b", "      subroutine a\n      end\n",
       "      subroutine b\n"},
      {"      subroutine a\n      end\n      subroutine b\n      end", "      subroutine a\n      end\n",
       "      subroutine b\n      end\n"},
      {"      subroutine a\n      end\n      subroutine b\n      end    ", "      subroutine a\n      end\n",
       "      subroutine b\n      end\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.source);
    TempDir dir;
    RunResult r = split(dir, c.source);
    EXPECT_EQ(r.out, echoes({"a.f", "b.f"}));
    EXPECT_EQ(read_file(dir / "a.f"), c.a);
    EXPECT_EQ(read_file(dir / "b.f"), c.b);
  }
}

// An END line does not close a unit; only the next header or the end of the source does. Comments,
// statements and empty lines after END therefore go to the unit before them.
TEST(Driver, EveryLineUpToTheNextHeaderStaysInTheUnit) {
  TempDir dir;
  RunResult r = split(dir,
                      "      subroutine foo\n"
                      "      x = 1\n"
                      "      end subroutine foo\n"
                      "c     comment before the next header\n"
                      "\n"
                      "      integer function g()\n"
                      "      endfunction g\n"
                      "c     after the last end\n"
                      "      y = 2\n"
                      "\n");
  EXPECT_EQ(r.out, echoes({"foo.f", "g.f"}));
  EXPECT_EQ(read_file(dir / "foo.f"),
            "      subroutine foo\n      x = 1\n      end subroutine foo\nc     comment before the next header\n\n");
  EXPECT_EQ(read_file(dir / "g.f"),
            "      integer function g()\n      endfunction g\nc     after the last end\n      y = 2\n\n");
  EXPECT_EQ(list_dir(dir.path()), (std::vector<std::string>{"foo.f", "g.f", "src.txt"}));
}

TEST(Driver, EchoLinesFollowTheHeaderOrder) {
  TempDir dir;
  RunResult r = split(dir,
                      "      subroutine zeta\n"
                      "      subroutine alpha\n"
                      "      block data\n"
                      "      function mid(x)\n"
                      "      subroutine alpha\n"
                      "      program\n"
                      "      program main\n");
  // The number in a made-up name is the header's place among all headers, not a count of the
  // unnamed ones. "block data" is third and "program" is sixth, since the repeated alpha before it
  // counts as the fifth.
  EXPECT_EQ(r.out, echoes({"zeta.f", "alpha.f", "z00003.f", "mid.f", "alpha.f", "z00006.f", "main.f"}));
  EXPECT_EQ(read_file(dir / "z00003.f"), "      block data\n");
  EXPECT_EQ(read_file(dir / "z00006.f"), "      program\n");
  EXPECT_EQ(list_dir(dir.path()), (std::vector<std::string>{"alpha.f", "main.f", "mid.f", "src.txt",
                                                            "z00003.f", "z00006.f", "zeta.f"}));
}

TEST(Driver, NamesWithSlashStayInTheWorkingDirectory) {
  TempDir dir;
  // The run works one level below the temporary directory, so that a file written through
  // "../escape" would land in dir, where the last check lists the entries.
  const std::string work = dir / "work";
  if (mkdir(work.c_str(), 0777) != 0) throw std::runtime_error("mkdir: " + std::string(std::strerror(errno)));
  RunResult r = split(dir,
                      "      subroutine ../escape\n"
                      "      end\n"
                      "      subroutine a/b\n"
                      "      end\n",
                      work);
  // A slash in the name leads to a numbered name, just as an empty name does, whether the path
  // points upwards or to a subdirectory that does not exist.
  EXPECT_EQ(r.out, echoes({"z00001.f", "z00002.f"}));
  EXPECT_EQ(read_file(work + "/z00001.f"), "      subroutine ../escape\n      end\n");
  EXPECT_EQ(read_file(work + "/z00002.f"), "      subroutine a/b\n      end\n");
  EXPECT_EQ(list_dir(work), (std::vector<std::string>{"src.txt", "z00001.f", "z00002.f"}));
  EXPECT_EQ(list_dir(dir.path()), std::vector<std::string>{"work"});
}

}  // namespace
}  // namespace e2e
