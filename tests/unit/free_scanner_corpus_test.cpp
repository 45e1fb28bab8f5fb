// The free-form scanner on real sources: the units each holds, as counted
// by compiling it, and where their files begin.

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "free_scan_events.hpp"

namespace {

// Runs the scanner over whole source files and compares the number of units of each kind with
// counts known beforehand. Each file is one test parameter: it is read from disk, scanned in one
// piece, and that run is checked for consistency and against the file's own header lines. The same
// bytes are then scanned again in smaller pieces and without the fast paths, and those runs must
// agree with the first.
struct CorpusFile {
  const char* name;
  std::map<std::string, int> kinds;
};

void PrintTo(const CorpusFile& file, std::ostream* out) { *out << file.name; }

std::string corpus_path(const std::string& name) {
  return std::string(UNITSPLIT_SOURCE_DIR) + "/../shared/corpus/free/" + name;
}

// Binary mode keeps CR LF pairs and byte offsets as they are on disk. When the file can't be
// opened the result is false and `bytes` is left alone.
bool read_file(const std::string& path, std::string& bytes) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream all;
  all << in.rdbuf();
  bytes = all.str();
  return true;
}

std::string lower(std::string text) {
  // The cast to unsigned char matters: std::tolower is undefined for negative values, which bytes
  // above 127 become where char is signed.
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

class FreeScannerCorpus : public testing::TestWithParam<CorpusFile> {};

TEST_P(FreeScannerCorpus, UnitsAndBoundaries) {
  const CorpusFile& file = GetParam();
  std::string source;
  if (!read_file(corpus_path(file.name), source))
    GTEST_SKIP() << "the free-form corpus file " << corpus_path(file.name) << " is absent";

  freescan::Scan whole = freescan::scan(source);
  freescan::expect_consistent(source, whole);

  std::map<std::string, int> kinds;
  for (const freescan::UnitStart& unit : whole.units) ++kinds[freescan::kind_name(unit.kind)];
  // Comparing whole maps also fails on a kind that the table doesn't list, not just on a wrong
  // count.
  EXPECT_EQ(kinds, file.kinds);
  for (const std::string& event : whole.events) EXPECT_EQ(event.find("missing"), std::string::npos) << event;

  // Boundaries strictly increase, and the line a unit's first statement
  // begins on holds its header.
  std::vector<std::uint64_t> starts = freescan::line_starts(source);
  for (std::size_t i = 0; i < whole.units.size(); ++i) {
    const freescan::UnitStart& unit = whole.units[i];
    if (i != 0) {
      EXPECT_GT(unit.boundary, whole.units[i - 1].boundary);
    }
    EXPECT_LE(unit.boundary_line, unit.statement_line);
    // Lines count from 1 and `starts` from 0, so line n runs from starts[n - 1] to starts[n]. This
    // check keeps the second index inside the vector.
    ASSERT_LT(unit.statement_line, starts.size());
    std::uint64_t from = starts[unit.statement_line - 1];
    std::string line = lower(source.substr(from, starts[unit.statement_line] - from));
    // A main program without a PROGRAM statement has neither a keyword nor a name to look for.
    if (unit.kind == freescan::UnitKind::Main) continue;
    EXPECT_NE(line.find(freescan::kind_name(unit.kind)), std::string::npos) << line;
    EXPECT_NE(line.find(freescan::kept_name(unit)), std::string::npos) << line;
  }

  EXPECT_EQ(freescan::scan(source, 1).events, whole.events) << "byte by byte";
  EXPECT_EQ(freescan::scan(source, 5000, 7).events, whole.events) << "in pieces";
  freescan::Scan slow = freescan::scan(source, 0, 1, false);
  EXPECT_EQ(slow.events, whole.events) << "without the fast paths";
  // Committed offsets can be compared here because both runs were fed in one piece; runs in
  // smaller pieces record one offset per feed and so have longer lists.
  EXPECT_EQ(slow.committed, whole.committed) << "without the fast paths";
}

INSTANTIATE_TEST_SUITE_P(
    Files, FreeScannerCorpus,
    testing::Values(CorpusFile{"fpm-src.F90", {{"module", 6}}},
                    CorpusFile{"fpm-submodules.f90", {{"module", 1}, {"submodule", 3}}},
                    CorpusFile{"geometry_prb.f90", {{"program", 1}, {"subroutine", 257}}},
                    CorpusFile{"plot_points.f90", {{"module", 1}, {"program", 1}, {"subroutine", 89}, {"function", 14}}},
                    CorpusFile{"roc.f90", {{"program", 1}, {"subroutine", 62}, {"function", 8}}},
                    CorpusFile{"test_mat.f90", {{"subroutine", 771}, {"function", 43}}},
                    CorpusFile{"hb_io.f90", {{"module", 1}, {"subroutine", 28}}}),
    [](const testing::TestParamInfo<CorpusFile>& info) {
      // Test names may hold only letters, digits and underscores, so fpm-src.F90 becomes
      // fpm_src_F90.
      std::string name = info.param.name;
      std::replace_if(name.begin(), name.end(), [](char c) { return !std::isalnum(static_cast<unsigned char>(c)); }, '_');
      return name;
    });

}  // namespace
