// --list end to end: one line per unit a run would write, with the line
// range its file would hold, and nothing created or written.

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "file_support.hpp"
#include "harness.hpp"
#include "skips.hpp"

namespace e2e {
namespace {

using Files = std::map<std::string, std::string>;

const std::string SOURCE =
    "c     leading comment, in no unit\n"
    "      SUBROUTINE Alpha(X)\n"
    "      X = 1\n"
    "      END\n"
    "      REAL FUNCTION beta(Y)\n"
    "      beta = Y\n"
    "      END\n"
    "      BLOCK DATA\n"
    "      END\n"
    "      PROGRAM MAIN\n"
    "      END\n"
    "      subroutine alpha\n"
    "      end";  // a last line without a line end

struct Listed {
  std::string output, kind;
  long first = 0, last = 0;
  std::string source;
};

std::vector<Listed> parse_listing(const std::string& out) {
  std::vector<Listed> units;
  std::istringstream lines(out);
  std::string line;
  while (std::getline(lines, line)) {
    std::vector<std::string> fields = listing_fields(line);
    EXPECT_EQ(fields.size(), 5u) << line;
    if (fields.size() != 5) continue;
    units.push_back({fields[0], fields[1], std::atol(fields[2].c_str()), std::atol(fields[3].c_str()), fields[4]});
  }
  return units;
}

// The source's lines, a last one without a line end included.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(at, end - at));
    at = end + 1;
  }
  return lines;
}

// Lines FIRST to LAST as a unit's file holds them: cut at column 92, without
// trailing blanks.
std::string written_lines(const std::vector<std::string>& lines, long first, long last) {
  std::string file;
  for (long n = first; n <= last; ++n) {
    std::string line = lines.at(static_cast<std::size_t>(n - 1)).substr(0, 92);
    line.erase(line.find_last_not_of(' ') + 1);
    file += line + "\n";
  }
  return file;
}

// Every listed unit whose name no later unit takes holds, in the file a
// real run writes, exactly the lines of its range; the ranges follow each
// other.
void expect_ranges_match_a_run(const std::vector<Listed>& units, const std::string& source_text,
                               const Files& written) {
  std::vector<std::string> lines = lines_of(source_text);
  std::map<std::string, std::size_t> last_of;
  for (std::size_t i = 0; i < units.size(); ++i) last_of[units[i].output] = i;
  EXPECT_EQ(last_of.size(), written.size());
  for (std::size_t i = 0; i < units.size(); ++i) {
    const Listed& u = units[i];
    SCOPED_TRACE(u.output);
    ASSERT_GE(u.first, 1);
    ASSERT_LE(u.first, u.last);
    ASSERT_LE(u.last, static_cast<long>(lines.size()));
    if (i + 1 < units.size()) {
      EXPECT_EQ(units[i + 1].first, u.last + 1);
    }
    if (last_of[u.output] != i) continue;
    auto file = written.find(u.output);
    ASSERT_NE(file, written.end()) << "the run wrote no such file";
    EXPECT_TRUE(file->second == written_lines(lines, u.first, u.last)) << "lines " << u.first << " to " << u.last;
  }
  if (!units.empty()) {
    EXPECT_EQ(units.back().last, static_cast<long>(lines.size()));
  }
}

TEST(List, OneLinePerUnitAndNothingWritten) {
  const std::string expected =
      "alpha.f\tsubroutine\t2\t4\tsrc.f\n"
      "beta.f\tfunction\t5\t7\tsrc.f\n"
      "z00003.f\tblock data\t8\t9\tsrc.f\n"
      "main.f\tprogram\t10\t11\tsrc.f\n"
      "alpha.2.f\tsubroutine\t12\t13\tsrc.f\n";
  // SOURCE is the operand as given, or the name as read; without operands
  // the second alpha would replace the first, as in a run.
  const struct {
    std::vector<std::string> args;
    std::string stdin_data;
    std::string source_field;
  } forms[] = {
      {{"--list", "src.f"}, "", "src.f"},
      {{"--list", "--", "src.f"}, "", "src.f"},
      {{"--list"}, "'src.f'   \n", "src.f"},
      {{"--list", "-"}, SOURCE, "-"},
      {{"--list", "-C", "out", "src.f"}, "", "src.f"},
  };
  for (const auto& form : forms) {
    SCOPED_TRACE(form.args.size() > 1 ? form.args[1] : "name on standard input");
    TempDir dir;
    write_file(dir / "src.f", SOURCE);
    make_dir(dir / "out", 0755);
    // A file already present is neither opened nor foreseen to be refused.
    write_file(dir / "beta.f", "old\n");
    Files before = files_of(dir.path());
    RunOptions options;
    options.cwd = dir.path();
    options.args = form.args;
    options.stdin_data = form.stdin_data;
    RunResult r = run_unitsplit(options);
    EXPECT_EQ(r.exit_status, 0);
    EXPECT_EQ(r.err, "");
    std::string want = expected;
    if (form.args.size() == 1) want.replace(want.find("alpha.2.f"), 9, "alpha.f");
    for (std::size_t at; (at = want.find("\tsrc.f\n")) != std::string::npos;)
      want.replace(at, 7, "\t" + form.source_field + "\x01");
    for (char& c : want)
      if (c == '\x01') c = '\n';
    EXPECT_EQ(r.out, want);
    EXPECT_EQ(files_of(dir.path()), before);
    EXPECT_TRUE(list_dir(dir / "out").empty());
  }
}

TEST(List, RangesAreTheLinesARunWrites) {
  TempDir listed, split;
  write_file(listed / "src.f", SOURCE);
  write_file(split / "src.f", SOURCE);
  RunResult l = run_here(listed, {"--list", "src.f"});
  ASSERT_EQ(l.exit_status, 0);
  ASSERT_EQ(run_here(split, {"src.f"}).exit_status, 0);
  Files written = files_of(split.path());
  written.erase("src.f");
  std::vector<Listed> units = parse_listing(l.out);
  ASSERT_EQ(units.size(), 5u);
  expect_ranges_match_a_run(units, SOURCE, written);
}

TEST(List, RangesOnRealSourcesAreTheLinesARunWrites) {
  for (const char* name : {"lapack-d.f", "blas.f", "arpack.f"}) {
    SCOPED_TRACE(name);
    E2E_REQUIRE_CORPUS(name);
    std::string path = corpus_file(name);
    TempDir listed, split;
    RunOptions options;
    options.cwd = listed.path();
    options.args = {"--list", path};
    RunResult l = run_unitsplit(options);
    ASSERT_EQ(l.exit_status, 0) << l.err;
    EXPECT_TRUE(list_dir(listed.path()).empty());
    options.cwd = split.path();
    options.args = {path};
    RunResult s = run_unitsplit(options);
    ASSERT_EQ(s.exit_status, 0) << s.err;
    std::vector<Listed> units = parse_listing(l.out);
    ASSERT_GT(units.size(), 10u);
    EXPECT_EQ(units.size(), static_cast<std::size_t>(std::count(s.out.begin(), s.out.end(), '\n')))
        << "one listed unit per echo line";
    for (const Listed& u : units) EXPECT_EQ(u.source, path);
    expect_ranges_match_a_run(units, read_file(path), files_of(split.path()));
  }
}

TEST(List, WithExtractListsThePickedUnits) {
  TempDir dir;
  write_file(dir / "src.f", SOURCE);
  RunOptions options;
  options.cwd = dir.path();
  options.args = {"--list", "-e", "ALPHA", "-e", "nope", "-e", "z00003.f", "src.f"};
  RunResult r = run_unitsplit(options);
  EXPECT_EQ(r.exit_status, 1);
  EXPECT_EQ(r.out,
            "alpha.f\tsubroutine\t2\t4\tsrc.f\n"
            "z00003.f\tblock data\t8\t9\tsrc.f\n"
            "alpha.2.f\tsubroutine\t12\t13\tsrc.f\n");
  EXPECT_EQ(r.err, "unitsplit: no unit named 'nope'\n");
  EXPECT_EQ(list_dir(dir.path()), std::vector<std::string>{"src.f"});
}

TEST(List, NamesAreEscapedSoThatEveryLineHasFiveFields) {
  const std::string source =
      "      subroutine a\tb\n      end\n"
      "      subroutine c\\d\n      end\n"
      "      subroutine e\x1b" "f\x7f\n      end\n"
      "      subroutine g\r\n      end\n";
  TempDir dir;
  const std::string source_name = "s\trc\\\n.f";
  write_file(dir / source_name, source);
  RunOptions options;
  options.cwd = dir.path();
  options.args = {"--list", source_name};
  RunResult r = run_unitsplit(options);
  EXPECT_EQ(r.exit_status, 0);
  EXPECT_EQ(r.err, "");
  const std::string shown_source = "s\\trc\\\\\\n.f";
  EXPECT_EQ(r.out, "a\\tb.f\tsubroutine\t1\t2\t" + shown_source + "\n" +
                       "c\\\\d.f\tsubroutine\t3\t4\t" + shown_source + "\n" +
                       "e\\033f\\177.f\tsubroutine\t5\t6\t" + shown_source + "\n" +
                       "g.f\tsubroutine\t7\t8\t" + shown_source + "\n");
  EXPECT_EQ(list_dir(dir.path()), std::vector<std::string>{source_name});
}

TEST(List, SourceThatCannotBeOpenedIsReportedAsInARun) {
  TempDir dir, split;
  write_file(dir / "src.f", SOURCE);
  write_file(split / "src.f", SOURCE);
  RunOptions options;
  options.cwd = split.path();
  options.args = {"src.f", "missing.f", "src.f"};
  RunResult run = run_unitsplit(options);
  ASSERT_EQ(run.exit_status, 1);
  ASSERT_EQ(run.err, "unitsplit: missing.f: " + std::string(std::strerror(ENOENT)) + "\n");

  options.cwd = dir.path();
  options.args = {"--list", "src.f", "missing.f", "src.f"};
  RunResult l = run_unitsplit(options);
  EXPECT_EQ(l.exit_status, 1);
  EXPECT_EQ(l.err, run.err);
  EXPECT_EQ(parse_listing(l.out).size(), 10u) << "both readable sources are listed whole";
  EXPECT_EQ(list_dir(dir.path()), std::vector<std::string>{"src.f"});

  // A directory cannot be read.
  make_dir(dir / "sub", 0755);
  options.args = {"--list", "sub"};
  l = run_unitsplit(options);
  EXPECT_EQ(l.exit_status, 1);
  EXPECT_EQ(l.err, "unitsplit: sub: read error: " + std::string(std::strerror(EISDIR)) + "\n");
  EXPECT_EQ(l.out, "");
}

// A free-form unit whose file holds no line is listed with LAST one less
// than FIRST, and a run writes its file empty.
TEST(List, AFreeFormUnitWithoutLinesEndsBeforeItBegins) {
  const std::string source = "subroutine a\nend; end\nsubroutine b\nend\n";
  TempDir listed, split;
  write_file(listed / "s.f90", source);
  write_file(split / "s.f90", source);
  RunResult l = run_here(listed, {"--list", "s.f90"});
  EXPECT_EQ(l.exit_status, 0);
  EXPECT_EQ(l.out, "a.f90\tsubroutine\t1\t2\ts.f90\nz00002.f90\tmain\t3\t2\ts.f90\nb.f90\tsubroutine\t3\t4\ts.f90\n");
  RunResult r = run_here(split, {"s.f90"});
  EXPECT_EQ(r.exit_status, 0);
  EXPECT_EQ(r.out, "a.f90\nz00002.f90\nb.f90\n");
  EXPECT_EQ(read_file(split / "z00002.f90"), "");
  EXPECT_EQ(read_file(split / "b.f90"), "subroutine b\nend\n");
}

// Without operands a standard output that takes no listing fails the run
// at its end with the report a split's names would get there, in both
// forms: the listing's lines stand where the echo lines would.
TEST(List, AStandardOutputThatFailsIsReportedAsASplitsNamesAre) {
  if (access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no writable /dev/full";
  for (const char* name : {"s.f", "s.f90"}) {
    SCOPED_TRACE(name);
    TempDir dir;
    write_file(dir / "s.f", "      subroutine a\n      end\n      subroutine b\n      end\n");
    write_file(dir / "s.f90", "subroutine a\nend\nsubroutine b\nend\n");
    RunOptions options;
    options.cwd = dir.path();
    options.args = {"--free", "--list"};
    if (std::string(name) == "s.f") options.args.front() = "--fixed";
    options.stdin_data = std::string(name) + "\n";
    options.stdout_path = "/dev/full";
    RunResult listed = run_unitsplit(options);
    options.args.pop_back();
    RunResult split = run_unitsplit(options);
    EXPECT_EQ(listed.exit_status, 1);
    EXPECT_EQ(split.exit_status, 1);
    EXPECT_EQ(listed.err, split.err);
    EXPECT_TRUE(split.err.starts_with("write: " + std::string(std::strerror(ENOSPC)) + "\n")) << split.err;
  }
}

// Held lines are kept from a pipe only to be written: a listing keeps none,
// so it needs no spill file and lists in a directory it may not write.
TEST(List, FreeFormFromAPipeListsWhereNothingMayBeWritten) {
  E2E_REQUIRE_ROOT();
  std::string source = "module a\nend module a\n";
  for (int i = 0; i < 20000; ++i) source += "! a comment line held between the two units\n";
  source += "module b\nend module b\n";
  TempDir dir;
  make_dir(dir / "ro", 0555);
  RunOptions options;
  options.cwd = dir / "ro";
  options.unprivileged = true;
  options.args = {"--list", "--free", "-"};
  options.stdin_data = source;
  RunResult r = run_unitsplit(options);
  EXPECT_EQ(r.exit_status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out, "a.f90\tmodule\t1\t2\t-\nb.f90\tmodule\t3\t20004\t-\n");
}

}  // namespace
}  // namespace e2e
