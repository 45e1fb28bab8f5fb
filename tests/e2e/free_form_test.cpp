// Free-form sources through the real binary. Every byte of a source lands in
// exactly one file, so each case gives its files as the line on which each
// one begins, in echo order: a file runs from there to the line before the
// next one's start, the last one to the end of the source.

#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "file_support.hpp"
#include "harness.hpp"
#include "process_watch.hpp"
#include "skips.hpp"

namespace e2e {
namespace {

using namespace std::string_literals;

// Runs the splitter binary on free-form text in fresh temporary directories and compares the exit
// status, both output streams and the files left behind. One table of sources gives only the line
// on which each output begins; the expected contents and the expected --list ranges are both
// worked out from those lines, so writing and listing are held to the same answer. The other tests
// build their own directories for what a table row cannot express: an output that is its own
// source, a FIFO, lines held in a spill file, limits on disk space, extraction by name. The tests
// share only constants, so they can run in any order.
struct FileStart {
  std::string name;
  int first_line;
};

std::string repeated(const std::string& text, int times) {
  std::string all;
  for (int i = 0; i < times; ++i) all += text;
  return all;
}

// There is no field for the exit status because check_case and the listing test expect 0 for every
// row, also for those whose err holds a warning. A row that leaves out err expects silence on
// standard error.
struct FreeCase {
  std::string label;
  std::string source;
  // In echo order, which need not be alphabetical. Two neighbours may give the same first line:
  // the earlier one then holds no lines and its file is expected to be empty.
  std::vector<FileStart> files;
  std::string err = "";
  std::string source_name = "s.f90";
};

// The source's lines, each with its line end; a last line without one too.
std::vector<std::string> lines_of(const std::string& text) {
  // Joining the result gives the text back byte for byte, which lets check_case build expected
  // files from it. "a\nb" gives "a\n" and "b"; an empty text gives no lines.
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    // The missing line end has to be handled apart: npos + 1 wraps round to 0, which would send
    // the loop back to the start of the text for ever.
    end = end == std::string::npos ? text.size() : end + 1;
    lines.push_back(text.substr(start, end - start));
    start = end;
  }
  return lines;
}

// The bare name and a line end is the echo of a run that takes its source as an operand. A run
// that reads the source's name from standard input echoes differently and is compared with
// echo_line instead.
std::string echo_of(const std::vector<FileStart>& files) {
  std::string out;
  for (const FileStart& file : files) out += file.name + "\n";
  return out;
}

// A failed ASSERT returns from this function only, so the loop that calls it still goes on to the
// remaining cases.
void check_case(const FreeCase& c) {
  SCOPED_TRACE(c.label);
  TempDir dir;
  write_file(dir / c.source_name, c.source);
  // The outputs get a directory of their own, so that its listing can be compared with the
  // expected names alone and no unit's file can land on the source.
  ASSERT_EQ(mkdir((dir / "out").c_str(), 0777), 0);
  RunOptions options;
  options.cwd = dir.path();
  options.args = {"-C", "out", c.source_name};
  RunResult r = run_unitsplit(options);
  ASSERT_FALSE(r.timed_out);
  // A unit without an END statement is only warned about: the rows that expect a message on
  // standard error also expect success.
  EXPECT_EQ(r.exit_status, 0);
  EXPECT_EQ(r.out, echo_of(c.files));
  EXPECT_EQ(r.err, c.err);

  std::vector<std::string> lines = lines_of(c.source);
  std::vector<std::string> expected_names;
  for (std::size_t i = 0; i < c.files.size(); ++i) {
    int first = i == 0 ? 1 : c.files[i].first_line;
    int last = i + 1 < c.files.size() ? c.files[i + 1].first_line - 1 : static_cast<int>(lines.size());
    if (i == 0) {
      EXPECT_EQ(c.files[i].first_line, 1) << "the first file holds the lines before its unit";
    }
    std::string expected;
    for (int line = first; line <= last; ++line) expected += lines[static_cast<std::size_t>(line - 1)];
    EXPECT_EQ(read_file(dir / ("out/" + c.files[i].name)), expected) << c.files[i].name;
    expected_names.push_back(c.files[i].name);
  }
  // Echo order is not name order: s.f90 comes before main.f90 in one row, and a.10.f90 sorts
  // before a.2.f90. The comparison with the whole directory also catches a file that no row
  // expects.
  std::sort(expected_names.begin(), expected_names.end());
  EXPECT_EQ(list_dir(dir / "out"), expected_names);
  EXPECT_EQ(read_file(dir / c.source_name), c.source) << "the source is never written";
}

// Start lines are counted by hand, so a change to a source means recounting the rows after it. The
// number in a nameless unit's file counts all units: a main program, twelve units named a and
// another main program make the last one z00014. A name of 251 characters with .f90 is 255 bytes
// and fits, but with .2 added it does not, so its second unit becomes z00003. The source with a
// NUL needs the s suffix, or the string would end at that byte.
const FreeCase CASES[] = {
    {"contained procedures stay in their module",
     "module m\ncontains\n  subroutine inner\n  end subroutine\nend module m\n",
     {{"m.f90", 1}}},
    {"held lines go to the next unit, those after the last END to the last",
     "! leading comment\nsubroutine a\nend subroutine a\n\n! doc for b\ninteger function b(x)\n  b = x\n"
     "end function\n! trailing\n",
     {{"a.f90", 1}, {"b.f90", 4}}},
    {"keywords as variable names",
     "program p\n  integer :: function, end, module\n  function = 1\n  end = 2\n  module = 3\nend program p\n"
     "subroutine s\nend\n",
     {{"p.f90", 1}, {"s.f90", 7}}},
    {"interface bodies and module procedure lists stay inside their unit",
     "module m\n  interface gen\n    module procedure a, b\n    module procedure c\n  end interface\n"
     "  interface\n    subroutine ext(x)\n      real x\n    end subroutine\n  end interface\ncontains\n"
     "  subroutine a\n  end subroutine\nend module\nsubroutine after\nend\n",
     {{"m.f90", 1}, {"after.f90", 15}}},
    {"a separate module procedure opens a scope of its own",
     "submodule (p:q) s\ncontains\n  module procedure f\n    f = 1\n  end procedure f\nend submodule s\n"
     "program main\nend program\n",
     {{"s.f90", 1}, {"main.f90", 7}}},
    {"typed and prefixed procedures with RESULT and BIND",
     "pure elemental real(kind=8) function f(x) result(y) bind(c, name=\"f_\")\n  real(8), intent(in) :: x\n"
     "  y = x\nend function f\nrecursive integer*4 function g(n)\n  g = n\nend\n"
     "double precision function h(x) bind(c) result(r)\nendfunction\n"
     "subroutine t() bind(c, name='t_')\nendsubroutine t\ntype(point)function u(p)\nend function\n",
     {{"f.f90", 1}, {"g.f90", 5}, {"h.f90", 8}, {"t.f90", 10}, {"u.f90", 12}}},
    {"headers continued over comment and directive lines",
     "subroutine s1\nend\n! held\nsubroutine s2(a, &\n! a comment\n#define X 1\n  & b)\nend subroutine\n",
     {{"s1.f90", 1}, {"s2.f90", 3}}},
    {"quotes holding ! & and ;, doubled quotes",
     "program q\n  print *, 'it''s ! not a comment; & no'\n  print *, \"a \"\"b\"\" ; end\"\nend program q\n"
     "subroutine t\nend\n",
     {{"q.f90", 1}, {"t.f90", 5}}},
    {"a continued character constant hides an END",
     "program c\n  print *, 'begin &\n  &end program c'\nend\nsubroutine z\nend\n",
     {{"c.f90", 1}, {"z.f90", 5}}},
    {"CRLF line ends: continuation and END before the CR",
     "subroutine a\r\n  x = 1\r\nend\r\nsubroutine b(x, &\r\n  y)\r\nend\r\n",
     {{"a.f90", 1}, {"b.f90", 4}}},
    {"a missing END at the end of the source",
     "! c\nmodule m\n  integer x\n",
     {{"m.f90", 1}},
     "unitsplit: s.f90:2: unit 'm' has no END statement\n"},
    {"PROGRAM inside an unclosed unit",
     "module m\n  integer x\n! comment\nprogram p\nend program p\n",
     {{"m.f90", 1}, {"p.f90", 4}},
     "unitsplit: s.f90:1: unit 'm' has no END statement\n"},
    {"an #ifdef around a unit stays whole",
     "#ifdef HAVE_A\nsubroutine a\nend subroutine a\n#endif\n! about b\nsubroutine b\nend\n",
     {{"a.f90", 1}, {"b.f90", 5}}},
    {"alternative headers under #else open no second scope",
     "#ifdef WIDE\nsubroutine w(x, y)\n#else\nsubroutine w(x)\n#endif\n  x = 1\nend subroutine w\n"
     "subroutine v\nend\n",
     {{"w.f90", 1}, {"v.f90", 8}}},
    {"an #if 0 branch is not read",
     "#if 0\nsubroutine old\nend\n#else\nsubroutine new\nend\n#endif\nsubroutine next\nend\n",
     {{"new.f90", 1}, {"next.f90", 8}}},
    {"groups nested seventy deep keep the branch rule",
     repeated("#ifdef X\n", 70) + "#if 0\nsubroutine old\nend\n#else\nsubroutine new\nend\n#endif\n" +
         repeated("#endif\n", 70) + "subroutine next\nend\n",
     {{"new.f90", 1}, {"next.f90", 148}}},
    {"a byte order mark before the first statement is passed over",
     "\xEF\xBB\xBFmodule foo\nend module foo\n\xEF\xBB\xBFmodule bar\nend module bar\n",
     {{"foo.f90", 1}, {"z00002.f90", 3}}},
    {"a line of page breaks between two units is a blank line",
     "subroutine a\nend\n\f\nsubroutine b\nend\n \f\f\n\fsubroutine c\nend\n",
     {{"a.f90", 1}, {"b.f90", 3}, {"c.f90", 6}}},
    {"a line of page breaks among continuation lines continues the statement",
     "subroutine a\n  x = 1 &\n\f\nend\n  y = 2 &\n \f \n  + 3\nend\nsubroutine b\nend\n",
     {{"a.f90", 1}, {"b.f90", 9}}},
    {"an interface block deeper than the scopes kept closes as any other",
     "module m\ncontains\n" + repeated("subroutine s\n", 5000) + "interface\nend interface\n" +
         repeated("end subroutine\n", 5000) + "end module m\nsubroutine b\nend\n",
     {{"m.f90", 1}, {"b.f90", 10006}}},
    {"a main program without PROGRAM, nameless and named block data",
     "x = 1\nprint *, x\nend\nblock data\nend block data\nblockdata named\nend\n",
     {{"z00001.f90", 1}, {"z00002.f90", 4}, {"named.f90", 6}}},
    {"every unit that begins on an END line gets its file, however many there are",
     "x = 1\nend" + repeated("; subroutine a; end", 12) + "\ny = 2\nend\n",
     {{"z00001.f90", 1}, {"a.f90", 3}, {"a.2.f90", 3}, {"a.3.f90", 3}, {"a.4.f90", 3}, {"a.5.f90", 3},
      {"a.6.f90", 3}, {"a.7.f90", 3}, {"a.8.f90", 3}, {"a.9.f90", 3}, {"a.10.f90", 3}, {"a.11.f90", 3},
      {"a.12.f90", 3}, {"z00014.f90", 3}}},
    {"a unit beginning on another's END line starts its file on the next line",
     "subroutine a\nend; subroutine b\nend\n",
     {{"a.f90", 1}, {"b.f90", 3}}},
    {"end block is no end of block data; endsubroutine",
     "subroutine s\n  block\n  end block\nendsubroutine s\nblock data d\nend block data d\n",
     {{"s.f90", 1}, {"d.f90", 5}}},
    {"a last line without a line end stays without",
     "subroutine a\nend\nsubroutine b\nend",
     {{"a.f90", 1}, {"b.f90", 3}}},
    {"labels and INCLUDE lines",
     "include 'defs.inc'\nsubroutine l\n10 continue\n100 end\nsubroutine k\nend\n",
     {{"l.f90", 1}, {"k.f90", 5}}},
    {"names in lower case; tabs, NUL and bytes above 127 kept",
     "MODULE Mixed_Case\n  x = 1 ! \0\xc3\xa9\nEND MODULE\nsubroutine\tt\nend\n"s,
     {{"mixed_case.f90", 1}, {"t.f90", 4}}},
    {"no unit replaces another of the same name",
     "subroutine av\nend\nsubroutine AV(x)\nend\nprogram av\nend\n",
     {{"av.f90", 1}, {"av.2.f90", 3}, {"av.3.f90", 5}}},
    {"a name too long for a file name, also once its suffix is added, is nameless",
     "module " + std::string(251, 'a') + "\nend module\nmodule " + std::string(252, 'b') + "\nend module\n" +
         "module " + std::string(251, 'a') + "\nend module\nmodule z00003\nend module\n",
     {{std::string(251, 'a') + ".f90", 1}, {"z00002.f90", 3}, {"z00003.f90", 5}, {"z00003.2.f90", 7}}},
    {"the source's own extension",
     "module m\nend module\n",
     {{"m.F90", 1}},
     "",
     "s.F90"},
};

TEST(FreeForm, CasesOfEachRule) {
  for (const FreeCase& c : CASES) check_case(c);
}

}  // namespace
}  // namespace e2e

namespace e2e {
namespace {

struct Run {
  RunResult result;
  std::vector<std::string> files;
};


// The comment line before the module belongs to it and the inner subroutine is no unit of its own,
// so the file split from this text is the text itself.
const std::string MODULE_FOO = "! the module\nmodule foo\ncontains\n  subroutine bar\n  end subroutine\nend module foo\n";

// The unit's output is the very file being read, which is allowed here because writing it would
// change nothing. It is still echoed like any output.
TEST(FreeForm, AFileHoldingOnlyItsNamesakeIsAlreadySplit) {
  TempDir dir;
  write_file(dir / "foo.f90", MODULE_FOO);
  RunResult r = run_here(dir, {"foo.f90"});
  EXPECT_EQ(r.exit_status, 0);
  EXPECT_EQ(r.out, "foo.f90\n");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(read_file(dir / "foo.f90"), MODULE_FOO);
  EXPECT_EQ(list_dir(dir.path()), std::vector<std::string>{"foo.f90"});
}

TEST(FreeForm, ANamesakeBesideOtherUnitsIsRefused) {
  // Refused at the next unit's header when it comes first, at the end of
  // the source when it comes last; the source is intact either way.
  const std::string sources[] = {MODULE_FOO + "module other\nend module\n", "module other\nend module\n" + MODULE_FOO};
  // Paired with sources by index. In the second order the other module is complete and echoed
  // before the namesake is reached, so the refusal comes after one name has already been printed.
  const std::vector<std::string> echoed[] = {{}, {"other.f90"}};
  for (int i = 0; i < 2; ++i) {
    SCOPED_TRACE(i);
    TempDir dir;
    write_file(dir / "foo.f90", sources[i]);
    RunResult r = run_here(dir, {"foo.f90"});
    EXPECT_EQ(r.exit_status, 1);
    std::string out;
    for (const std::string& name : echoed[i]) out += name + "\n";
    EXPECT_EQ(r.out, out);
    EXPECT_EQ(r.err, "unitsplit: foo.f90: output file is a source of this run\n");
    EXPECT_EQ(read_file(dir / "foo.f90"), sources[i]);
  }
}

// A FIFO named as its only unit is no file already split: what it gave is
// gone once read, so the unit's output is refused as any that designates
// its source.
TEST(FreeForm, AFifoNamedAsItsOnlyUnitIsRefused) {
  // Both ways must refuse the output, but each reports it in its own style: one line with the
  // program's name for an operand, the longer text with the unit's state for a name read from
  // standard input.
  struct Way {
    const char* label;
    std::vector<std::string> args;
    std::string stdin_data;
    std::string err;
  };
  const Way ways[] = {
      {"operand", {"foo.f90"}, "", "unitsplit: foo.f90: output file is a source of this run\n"},
      {"name on standard input", {"--free"}, "foo.f90\n",
       "open: output file is the source file\n"
       "apparent state: unit 11 named foo.f90\n"
       "lately reading sequential formatted external IO\n"},
  };
  for (const Way& way : ways) {
    SCOPED_TRACE(way.label);
    TempDir dir;
    ASSERT_EQ(mkfifo((dir / "foo.f90").c_str(), 0644), 0);
    RunOptions options;
    options.cwd = dir.path();
    options.args = way.args;
    options.stdin_data = way.stdin_data;
    // The run has to be started before the FIFO is opened for writing, because a writer needs a
    // reader at the other end. That is why this test uses spawn and finish instead of
    // run_unitsplit.
    Child child = spawn_unitsplit(options, false);
    int writer = fifo_writer(dir / "foo.f90");
    ASSERT_GE(writer, 0) << "the run never opened the FIFO";
    // The text is far shorter than what a pipe takes in one piece, so a single write must deliver
    // all of it.
    ASSERT_EQ(write(writer, MODULE_FOO.data(), MODULE_FOO.size()), static_cast<ssize_t>(MODULE_FOO.size()));
    // Closing the only write end gives the run its end of file. Left open, the run would go on
    // waiting for more text and finish would wait with it.
    close(writer);
    RunResult r = finish(child, 20);
    EXPECT_EQ(r.exit_status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, way.err);
    EXPECT_EQ(list_dir(dir.path()), std::vector<std::string>{"foo.f90"});
    EXPECT_TRUE(S_ISFIFO(stat_of(dir / "foo.f90").st_mode));
  }
}

TEST(FreeForm, FormByNameOrForTheWholeRun) {
  const std::string free_text = "module m\nend module\n";
  const std::string fixed_text = "      SUBROUTINE F\n      END\n";
  // Without an option the source's extension chooses the form; with both options the later one
  // wins. The output's extension follows the form and not the source: b.f read with --free gives
  // f.f90. The indented text of b.f is valid in both forms, while a.f90 read as fixed form yields
  // no unit, which is a warning and still exit status 0.
  struct FormCase {
    std::vector<std::string> args;
    std::string out;
    std::string err;
  } cases[] = {
      {{"a.f90", "b.f"}, "m.f90\nf.f\n", ""},
      {{"--free", "b.f"}, "f.f90\n", ""},
      {{"--free", "--fixed", "a.f90"}, "", "unitsplit: a.f90: no program unit found; if it is free form, try --free\n"},
      {{"--fixed", "--free", "a.f90"}, "m.f90\n", ""},
  };
  for (const FormCase& c : cases) {
    SCOPED_TRACE(c.args.back());
    TempDir dir;
    write_file(dir / "a.f90", free_text);
    write_file(dir / "b.f", fixed_text);
    ASSERT_EQ(mkdir((dir / "out").c_str(), 0777), 0);
    std::vector<std::string> args = {"-C", "out"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    RunResult r = run_here(dir, args);
    EXPECT_EQ(r.exit_status, 0);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, c.err);
  }
}

// The hint to try --free is given only for the source read as fixed form; for c.f90, already read
// as free form, it would be no help. One source without units does not keep the next operand from
// being read.
TEST(FreeForm, NoUnitFoundIsAWarning) {
  TempDir dir;
  write_file(dir / "c.f90", "! only a comment\n\n#define X 1\n");
  write_file(dir / "c.f", "C     only a comment\n");
  RunResult r = run_here(dir, {"c.f90", "c.f"});
  EXPECT_EQ(r.exit_status, 0);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err,
            "unitsplit: c.f90: no program unit found\n"
            "unitsplit: c.f: no program unit found; if it is free form, try --free\n");
  EXPECT_EQ(list_dir(dir.path()), (std::vector<std::string>{"c.f", "c.f90"}));
}

// Comment lines between two units, more than the source's buffer holds: from
// a pipe they wait in the spill file, from a file they are read again, also
// from a standard input that a caller has already read into.
TEST(FreeForm, ALongStretchOfHeldLinesFromAPipeAndFromAFile) {
  // Just over 3 MiB. The number in a line is the length of the text before it, so no two lines are
  // alike and a block that is lost, repeated or out of place shows in the comparison.
  std::string held;
  while (held.size() < (3u << 20)) held += "! " + std::to_string(held.size()) + " a held comment line\n";
  const std::string first = "subroutine a\n  x = 1\nend subroutine a\n";
  const std::string second = "subroutine b\nend subroutine b\n";
  const std::string source = first + held + second;
  const std::string read_before = "! a line the caller read\n";
  for (const char* from : {"pipe", "file", "shared file"}) {
    SCOPED_TRACE(from);
    TempDir dir;
    // Written for all three ways, though only one reads it, so that the same directory listing is
    // expected at the end of each.
    write_file(dir / "s.f90", source);
    RunResult r;
    if (std::string(from) == "pipe") {
      // Standard input has no name to take the form from, so --free has to be given along with the
      // dash.
      r = run_here(dir, {"--free", "-"}, source);
    } else if (std::string(from) == "file") {
      r = run_here(dir, {"s.f90"});
    } else {
      write_file(dir / "shared.txt", read_before + source);
      int fd = open((dir / "shared.txt").c_str(), O_RDONLY | O_CLOEXEC);
      ASSERT_GE(fd, 0);
      // The child inherits this offset, 25 bytes into the file. Going back to the held lines must
      // therefore count from where the run began reading: counted from the start of the file,
      // every position would be 25 bytes too early.
      ASSERT_EQ(lseek(fd, static_cast<off_t>(read_before.size()), SEEK_SET),
                static_cast<off_t>(read_before.size()));
      RunOptions options;
      options.cwd = dir.path();
      options.args = {"--free", "-"};
      options.stdin_fd = fd;
      r = run_unitsplit(options);
      close(fd);
      // Removed so that the listing below is the same as for the other two ways.
      unlink((dir / "shared.txt").c_str());
    }
    EXPECT_EQ(r.exit_status, 0) << r.err;
    EXPECT_EQ(r.out, "a.f90\nb.f90\n");
    // Compared inside EXPECT_TRUE because EXPECT_EQ would print both texts on a mismatch, which
    // for b.f90 is megabytes.
    EXPECT_TRUE(read_file(dir / "a.f90") == first);
    EXPECT_TRUE(read_file(dir / "b.f90") == held + second);
    EXPECT_EQ(list_dir(dir.path()), (std::vector<std::string>{"a.f90", "b.f90", "s.f90"}));
  }
}

// A unit whose file holds no line still replaces the file of its name
// from before the run: the file is emptied, as a longer one is cut back.
TEST(FreeForm, AUnitWithoutLinesEmptiesTheFileOfItsNameFromBeforeTheRun) {
  const std::string source = "module m\nend module m; module k; end module k\nsubroutine t\nend\n";
  struct Way {
    const char* label;
    std::vector<std::string> args;
    std::string stdin_data;
  };
  for (const Way& way : {Way{"operand", {"s.f90"}, ""}, Way{"extracted", {"-e", "k", "s.f90"}, ""},
                         Way{"name on standard input", {"--free"}, "s.f90\n"}}) {
    SCOPED_TRACE(way.label);
    TempDir dir;
    write_file(dir / "s.f90", source);
    // The old content is what gives the check its force: a run that skipped the unit for having no
    // lines would leave this text in place.
    write_file(dir / "k.f90", "! an old file of the name\n");
    RunResult r = run_here(dir, way.args, way.stdin_data);
    EXPECT_EQ(r.exit_status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(read_file(dir / "k.f90"), "");
  }
}

TEST(FreeForm, TheNameOnStandardInputKeepsItsEchoLines) {
  TempDir dir;
  write_file(dir / "s.f90", "module m\nend module\n");
  RunResult r = run_here(dir, {"--free"}, "s.f90\n");
  EXPECT_EQ(r.exit_status, 0);
  // The bare name that an operand would give is not enough here: --free changes how the source is
  // read, not how a run started by a name on standard input reports its files.
  EXPECT_EQ(r.out, echo_line("m.f90"));
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(read_file(dir / "m.f90"), "module m\nend module\n");
}

}  // namespace
}  // namespace e2e

namespace e2e {
namespace {

// The spill file is no output of its own: its failure names the output
// directory, as an output file's failure of the same call would name it.
TEST(FreeForm, AFailureOfTheSpillFileNamesTheOutputDirectory) {
  // Three times the size limit set below, so the spill file must hit the limit, while a.f90, a few
  // dozen bytes, stays well under it.
  std::string held;
  while (held.size() < (3u << 20)) held += "! a held comment line, spilled from the pipe\n";
  const std::string first = "subroutine a\nend subroutine a\n";
  TempDir dir;
  ASSERT_EQ(mkdir((dir / "out").c_str(), 0777), 0);
  RunOptions options;
  options.cwd = dir.path();
  options.args = {"--free", "-C", "out", "-"};
  options.stdin_data = first + held + "subroutine b\nend\n";
  options.file_size_limit = 1 << 20;
  RunResult r = run_unitsplit(options);
  EXPECT_EQ(r.exit_status, 1);
  EXPECT_EQ(r.out, "a.f90\n");
  // The message text comes from strerror, so the expectation follows the C library in use. A
  // status of 1 with this message also shows that the run handled the error itself instead of
  // being ended by a signal.
  EXPECT_EQ(r.err, "unitsplit: out: write error: " + std::string(std::strerror(EFBIG)) + "\n");
  EXPECT_EQ(read_file(dir / "out/a.f90"), first) << "the unit before is complete";
  EXPECT_EQ(list_dir(dir / "out"), std::vector<std::string>{"a.f90"}) << "the spill file leaves no name behind";
}

// With -e the lines held from a pipe may belong to a unit that is not
// written: the spill file's failure is reported only when a unit written
// wants them, as a run of every unit reports it, and no file is made.
TEST(FreeForm, ASpillFileThatFailsEndsAnExtractionOnlyWhenItsLinesAreWanted) {
  std::string held;
  while (held.size() < (3u << 20)) held += "! a held comment line, spilled from the pipe\n";
  const std::string a = "subroutine a\nend subroutine a\n", b = "subroutine b\nend\n", c = "module c\nend module c\n";
  const std::string too_large = "unitsplit: out: write error: " + std::string(std::strerror(EFBIG)) + "\n";
  struct Case {
    const char* label;
    std::string source;
    std::vector<std::string> args;
    int status;
    std::string err;
    std::map<std::string, std::string> files;
  };
  // Who owns the held lines decides the outcome. In a + held + b + c they go to b, so picking a or
  // c succeeds and picking b fails before b.f90 is made. In a + c + held they follow the last END
  // and belong to c: picking c fails, but c.f90 already has the unit's own lines and stays.
  const Case cases[] = {
      {"the held lines go to a unit left out", a + held + b + c, {"-e", "c"}, 0, "", {{"c.f90", c}}},
      {"the unit before them is written", a + held + b + c, {"-e", "a"}, 0, "", {{"a.f90", a}}},
      {"no unit picked", a + held + b + c, {"-e", "x"}, 1, "unitsplit: no unit named 'x'\n", {}},
      {"the unit they go to is picked", a + held + b + c, {"-e", "b"}, 1, too_large, {}},
      {"every unit", a + held + b + c, {}, 1, too_large, {{"a.f90", a}}},
      {"the last unit's lines after its END", a + c + held, {"-e", "c"}, 1, too_large, {{"c.f90", c}}},
      {"lines after the END of a unit left out", a + c + held, {"-e", "a"}, 0, "", {{"a.f90", a}}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.label);
    TempDir dir;
    ASSERT_EQ(mkdir((dir / "out").c_str(), 0777), 0);
    RunOptions options;
    options.cwd = dir.path();
    options.args = {"--free", "-C", "out", "-"};
    // The selection goes in front of the fixed arguments, and the row that picks nothing inserts
    // nothing, which makes it a run of every unit.
    options.args.insert(options.args.begin(), k.args.begin(), k.args.end());
    options.stdin_data = k.source;
    options.file_size_limit = 1 << 20;
    RunResult r = run_unitsplit(options);
    EXPECT_EQ(r.exit_status, k.status);
    EXPECT_EQ(r.err, k.err);
    std::string echoed;
    // A map runs in name order, not echo order. The two agree here because no row expects more
    // than one file; a row with several would need its echo listed separately.
    for (const auto& [name, content] : k.files) echoed += name + "\n";
    EXPECT_EQ(r.out, echoed);
    EXPECT_EQ(files_of(dir / "out"), k.files);
  }
  // The spill file cannot even be made: a directory that may not be
  // written, where a listing of nothing picked, too, is no failure.
  TempDir dir;
  make_dir(dir / "ro", 0555);
  RunOptions options;
  options.cwd = dir / "ro";
  // Root may write into a directory whatever its mode bits say, so the 0555 above only stops the
  // spill file when the run has given up its privileges.
  options.unprivileged = true;
  options.args = {"-e", "x", "--free", "-"};
  options.stdin_data = a + held + b;
  RunResult r = run_unitsplit(options);
  EXPECT_EQ(r.exit_status, 1);
  EXPECT_EQ(r.err, "unitsplit: no unit named 'x'\n");
}

// A spill file that fills its file system: the unit before still gets its
// last bytes, which wait in their buffer while the spill file grows. When
// the lines it holds go to a unit that -e leaves out, the run goes on, and
// the room it took is given back to the unit written.
TEST(FreeForm, ASpillFileThatFillsTheDiskLeavesTheUnitBeforeComplete) {
  E2E_REQUIRE_ROOT();
  std::string held;
  while (held.size() < (1u << 20)) held += "! a held comment line, spilled from the pipe\n";
  const std::string first = "module a\nend module a\n";
  for (bool extracting : {false, true}) {
    SCOPED_TRACE(extracting ? "-e a" : "every unit");
    TempDir dir;
    ASSERT_EQ(mkdir((dir / "small").c_str(), 0777), 0);
    if (mount("tmpfs", (dir / "small").c_str(), "tmpfs", 0, "size=64k") != 0)
      GTEST_SKIP() << "a small tmpfs cannot be mounted here: " << std::strerror(errno);
    RunOptions options;
    options.cwd = dir.path();
    options.args = {"--free", "-C", "small", "-"};
    if (extracting) options.args.insert(options.args.begin(), {"-e", "a"});
    options.stdin_data = first + held + "subroutine b\nend\n";
    RunResult r = run_unitsplit(options);
    // Both the content and the listing are taken before the unmount, since the files vanish with
    // the tmpfs and the bare mount point below it is empty. The checks wait until after it, so
    // that no failure can leave the file system mounted.
    std::string a = read_file(dir / "small/a.f90");
    std::vector<std::string> files = list_dir(dir / "small");
    umount((dir / "small").c_str());
    EXPECT_EQ(r.exit_status, extracting ? 0 : 1);
    EXPECT_EQ(r.out, "a.f90\n");
    EXPECT_EQ(r.err, extracting ? "" : "unitsplit: small: write error: " + std::string(std::strerror(ENOSPC)) + "\n");
    EXPECT_EQ(a, first);
    EXPECT_EQ(files, std::vector<std::string>{"a.f90"});
  }
}

}  // namespace
}  // namespace e2e

namespace e2e {
namespace {

// A separator at the very end adds no empty piece, so "a\nb\n" gives two lines; empty pieces in
// between are kept. A listing row whose last field was empty would come out one field short and
// fail the count of five.
std::vector<std::string> split_on(const std::string& text, char separator) {
  std::vector<std::string> pieces;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find(separator, start);
    if (end == std::string::npos) end = text.size();
    pieces.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return pieces;
}

// --list gives every unit its output name and the lines its file would
// hold: the same ranges as the files a run writes, for every case above.
TEST(FreeForm, ListingGivesTheRangesOfTheFilesARunWrites) {
  for (const FreeCase& c : CASES) {
    SCOPED_TRACE(c.label);
    TempDir dir;
    write_file(dir / c.source_name, c.source);
    RunOptions options;
    options.cwd = dir.path();
    options.args = {"--list", c.source_name};
    RunResult r = run_unitsplit(options);
    EXPECT_EQ(r.exit_status, 0);
    EXPECT_EQ(r.err, c.err);
    std::string expected;
    int lines = static_cast<int>(lines_of(c.source).size());
    for (std::size_t i = 0; i < c.files.size(); ++i) {
      int last = i + 1 < c.files.size() ? c.files[i + 1].first_line - 1 : lines;
      expected += c.files[i].name + "\t*\t" + std::to_string(c.files[i].first_line) + "\t" + std::to_string(last) +
                  "\t" + c.source_name + "\n";
    }
    // The kinds are checked apart; here they are masked.
    std::string shown;
    for (const std::string& line : split_on(r.out, '\n')) {
      std::vector<std::string> fields = split_on(line, '\t');
      // Guards the indexing below. Unlike a failure in check_case, this one returns from the test
      // itself, so the cases after it are not run.
      ASSERT_EQ(fields.size(), 5u) << line;
      shown += fields[0] + "\t*\t" + fields[2] + "\t" + fields[3] + "\t" + fields[4] + "\n";
    }
    EXPECT_EQ(shown, expected);
    EXPECT_EQ(list_dir(dir.path()), std::vector<std::string>{c.source_name}) << "a listing writes nothing";
  }
}

TEST(FreeForm, ListingNamesTheKinds) {
  TempDir dir;
  write_file(dir / "k.f90",
             "module m\nend module\nsubmodule (m) s\nend submodule\nprogram p\nend program\n"
             "subroutine r\nend\ninteger function f()\nend\nblock data\nend\nx = 1\nend\n");
  RunOptions options;
  options.cwd = dir.path();
  options.args = {"--list", "k.f90"};
  RunResult r = run_unitsplit(options);
  EXPECT_EQ(r.exit_status, 0);
  EXPECT_EQ(r.out,
            "m.f90\tmodule\t1\t2\tk.f90\n"
            "s.f90\tsubmodule\t3\t4\tk.f90\n"
            "p.f90\tprogram\t5\t6\tk.f90\n"
            "r.f90\tsubroutine\t7\t8\tk.f90\n"
            "f.f90\tfunction\t9\t10\tk.f90\n"
            "z00006.f90\tblock data\t11\t12\tk.f90\n"
            "z00007.f90\tmain\t13\t14\tk.f90\n");
}

TEST(FreeForm, ExtractionByNameOrOutputName) {
  // Six units in order: av, tools, a second av that becomes av.2.f90, a main program numbered
  // z00004, src, and one whose name is a byte too long, z00006. The unit src would be written over
  // its own source, so a run of every unit could not be used here.
  const std::string source =
      "! about av\nsubroutine av\nend\nmodule Tools\nend module\nsubroutine av(x)\nend\n"
      "x = 1\nend\nsubroutine src\nend\nsubroutine " + std::string(252, 'b') + "\nend\n";
  struct Extraction {
    // A unit's name is matched without regard to case and picks all units that bear it, so AV
    // gives two files. An output name picks the one unit that gets that file.
    std::vector<std::string> names;
    // One name that matches nothing is enough for status 1, but the units that the other names
    // pick are still written and echoed.
    int status;
    std::string out;
    std::vector<std::string> files;  // besides the source
    std::string err;
  } extractions[] = {
      {{"AV"}, 0, "av.f90\nav.2.f90\n", {"av.2.f90", "av.f90"}, ""},
      {{"av.2.f90"}, 0, "av.2.f90\n", {"av.2.f90"}, ""},
      {{"tools"}, 0, "tools.f90\n", {"tools.f90"}, ""},
      {{"z00004.f90", "nope"}, 1, "z00004.f90\n", {"z00004.f90"}, "unitsplit: no unit named 'nope'\n"},
      // Not selected, the unit named as the source is not refused.
      {{"av.f90"}, 0, "av.f90\n", {"av.f90"}, ""},
      // A name too long for its file makes the unit nameless: its numbered
      // file's name picks it, its own name does not.
      {{"z00006.f90"}, 0, "z00006.f90\n", {"z00006.f90"}, ""},
      {{std::string(252, 'B')}, 1, "", {}, "unitsplit: no unit named '" + std::string(252, 'B') + "'\n"},
  };
  for (const Extraction& e : extractions) {
    SCOPED_TRACE(e.names.front());
    TempDir dir;
    write_file(dir / "src.f90", source);
    RunOptions options;
    options.cwd = dir.path();
    // The option takes one name, so it is repeated before each of them.
    for (const std::string& name : e.names) options.args.insert(options.args.end(), {"-e", name});
    options.args.push_back("src.f90");
    RunResult r = run_unitsplit(options);
    EXPECT_EQ(r.exit_status, e.status);
    EXPECT_EQ(r.out, e.out);
    EXPECT_EQ(r.err, e.err);
    std::vector<std::string> files = e.files;
    files.push_back("src.f90");
    std::sort(files.begin(), files.end());
    EXPECT_EQ(list_dir(dir.path()), files);
    EXPECT_EQ(read_file(dir / "src.f90"), source);
  }
  // The first file holds the lines before its unit, also when extracted.
  TempDir dir;
  write_file(dir / "src.f90", source);
  RunOptions options;
  options.cwd = dir.path();
  options.args = {"-e", "av.f90", "src.f90"};
  ASSERT_EQ(run_unitsplit(options).exit_status, 0);
  EXPECT_EQ(read_file(dir / "av.f90"), "! about av\nsubroutine av\nend\n");
}

}  // namespace
}  // namespace e2e
