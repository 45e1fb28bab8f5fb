// -e NAME end to end: which units a run writes and echoes, the lines for the
// NAMEs that picked nothing, and what the units left out leave alone.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <map>
#include <string>
#include <vector>

#include "file_support.hpp"
#include "harness.hpp"

namespace e2e {
namespace {

using Files = std::map<std::string, std::string>;

// Five units: two of them named alpha (the second is alpha.2.f with
// operands, and replaces the first without), a nameless one, every kind of
// header.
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
    "      CALL ALPHA(1.0)\n"
    "      END\n"
    "      subroutine alpha\n"
    "      end\n";

// The echo lines of the run's form: plain names with operands, 258-byte
// lines without.
std::string echoes(const std::vector<std::string>& names, bool operand = true) {
  std::string out;
  for (const std::string& name : names) out += operand ? name + "\n" : echo_line(name);
  return out;
}

std::string missing(const std::vector<std::string>& names) {
  std::string err;
  for (const std::string& name : names) err += "unitsplit: no unit named '" + name + "'\n";
  return err;
}

// The source as src.f, named as an operand or on standard input.
RunResult run_on_source(const TempDir& dir, std::vector<std::string> args, bool operand) {
  write_file(dir / "src.f", SOURCE);
  RunOptions options;
  options.cwd = dir.path();
  if (operand)
    args.push_back("src.f");
  else
    options.stdin_data = "src.f\n";
  options.args = args;
  return run_unitsplit(options);
}

// What a run of every unit writes.
Files full_split(bool operand) {
  TempDir dir;
  RunResult r = run_on_source(dir, {}, operand);
  EXPECT_EQ(r.exit_status, 0);
  EXPECT_EQ(r.out, echoes({"alpha.f", "beta.f", "z00003.f", "main.f", operand ? "alpha.2.f" : "alpha.f"}, operand));
  Files files = files_of(dir.path());
  files.erase("src.f");
  return files;
}

struct Extraction {
  std::vector<std::string> args;
  int status;
  std::vector<std::string> echoed;  // in run order; the files are these
  std::vector<std::string> not_found;
  // The echo lines without operands, where they differ.
  std::vector<std::string> echoed_without_operands = {};
};

TEST(Extract, WritesAndEchoesOnlyTheUnitsTheNamesPick) {
  const Extraction extractions[] = {
      {{"-e", "beta"}, 0, {"beta.f"}, {}},
      {{"-e", "BETA"}, 0, {"beta.f"}, {}},
      {{"-ebeta"}, 0, {"beta.f"}, {}},
      {{"--extract=Beta"}, 0, {"beta.f"}, {}},
      {{"--extract", "beta"}, 0, {"beta.f"}, {}},
      // By output name, exactly as given.
      {{"-e", "beta.f"}, 0, {"beta.f"}, {}},
      {{"-e", "BETA.F"}, 1, {}, {"BETA.F"}},
      // The nameless unit by its number, which counts the units left out.
      {{"-e", "z00003.f"}, 0, {"z00003.f"}, {}},
      {{"-e", "z00003"}, 1, {}, {"z00003"}},
      // Every unit of the name; without operands the later replaces the earlier.
      {{"-e", "alpha"}, 0, {"alpha.f", "alpha.2.f"}, {}, {"alpha.f", "alpha.f"}},
      // The second of them by its output name, which counts the first.
      {{"-e", "alpha.2.f"}, 0, {"alpha.2.f"}, {}, {"-"}},
      // Several, echoed in run order; a unit picked twice is written once.
      // An output name is not folded.
      {{"-e", "main", "-e", "beta", "-e", "MAIN.f"}, 1, {"beta.f", "main.f"}, {"MAIN.f"}},
      {{"-e", "main.f", "-e", "main"}, 0, {"main.f"}, {}},
      // Those that pick nothing, in the order given; the others are written.
      {{"-e", "nope", "-e", "beta", "-e", "other", "-e", "nope"}, 1, {"beta.f"}, {"nope", "other", "nope"}},
      {{"-e", ""}, 1, {}, {""}},
      // The name is the header's, not the word after the keyword on a line that is none.
      {{"-e", "x"}, 1, {}, {"x"}},
  };
  for (bool operand : {true, false}) {
    const Files full = full_split(operand);
    for (const Extraction& e : extractions) {
      // "-": a row of the operand form alone.
      if (!operand && e.echoed_without_operands == std::vector<std::string>{"-"}) continue;
      const std::vector<std::string>& echoed =
          operand || e.echoed_without_operands.empty() ? e.echoed : e.echoed_without_operands;
      std::string shown;
      for (const std::string& arg : e.args) shown += " [" + arg + "]";
      SCOPED_TRACE((operand ? "operand," : "name on standard input,") + shown);
      TempDir dir;
      RunResult r = run_on_source(dir, e.args, operand);
      EXPECT_EQ(r.exit_status, e.status);
      EXPECT_EQ(r.out, echoes(echoed, operand));
      EXPECT_EQ(r.err, missing(e.not_found));
      Files expected = {{"src.f", SOURCE}};
      for (const std::string& name : echoed) expected[name] = full.at(name);
      EXPECT_EQ(files_of(dir.path()), expected);
    }
  }
}

TEST(Extract, NamesCountOverTheWholeRun) {
  TempDir dir;
  write_file(dir / "a.src", "      subroutine one\n      end\n      subroutine skipped\n      end\n");
  write_file(dir / "b.src", "      block data\n      end\n      function two()\n      end\n");
  RunOptions options;
  options.cwd = dir.path();
  options.args = {"-e", "two", "-e", "z00003.f", "-e", "one", "-e", "three", "a.src", "b.src"};
  RunResult r = run_unitsplit(options);
  EXPECT_EQ(r.exit_status, 1);
  EXPECT_EQ(r.out, echoes({"one.f", "z00003.f", "two.f"}));
  EXPECT_EQ(r.err, missing({"three"}));
  EXPECT_EQ(list_dir(dir.path()), (std::vector<std::string>{"a.src", "b.src", "one.f", "two.f", "z00003.f"}));
  EXPECT_EQ(read_file(dir / "z00003.f"), "      block data\n      end\n");
}

TEST(Extract, UnitsLeftOutAreNotCheckedAgainstSourcesOrFifos) {
  const std::string source = "      subroutine keep\n      end\n      subroutine src\n      end\n"
                             "      subroutine pipe\n      end\n";
  for (bool operand : {true, false}) {
    SCOPED_TRACE(operand ? "operand" : "name on standard input");
    TempDir dir;
    write_file(dir / "src.f", source);
    must(mkfifo((dir / "pipe.f").c_str(), 0644), "mkfifo");
    RunOptions options;
    options.cwd = dir.path();
    options.args = {"-e", "keep"};
    if (operand)
      options.args.push_back("src.f");
    else
      options.stdin_data = "src.f\n";
    RunResult r = run_unitsplit(options);
    EXPECT_EQ(r.exit_status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, echoes({"keep.f"}, operand));
    EXPECT_EQ(read_file(dir / "keep.f"), "      subroutine keep\n      end\n");
    EXPECT_EQ(read_file(dir / "src.f"), source);
    EXPECT_TRUE(S_ISFIFO(lstat_of(dir / "pipe.f").st_mode));
    EXPECT_EQ(list_dir(dir.path()), (std::vector<std::string>{"keep.f", "pipe.f", "src.f"}));

    // Picked, the same units are refused as in a full run.
    options.args = {"-e", "src"};
    if (operand) options.args.push_back("src.f");
    r = run_unitsplit(options);
    EXPECT_EQ(r.exit_status, 1);
    EXPECT_EQ(r.err.substr(0, r.err.find('\n') + 1), operand ? "unitsplit: src.f: output file is a source of this run\n"
                                                                : "open: output file is the source file\n");
    EXPECT_EQ(read_file(dir / "src.f"), source);
  }
}

}  // namespace
}  // namespace e2e
