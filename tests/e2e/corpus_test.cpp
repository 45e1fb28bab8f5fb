// Round trip on real Fortran sources: what the splitter writes is checked
// against the source itself, with the header rule restated here on plain
// strings so that the expectation does not come from the tool.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "harness.hpp"

namespace e2e {
namespace {

constexpr std::size_t LINE_WIDTH = 92;
constexpr std::size_t ECHO_LENGTH = 258;

// The source as the splitter sees it and writes it: one entry per line, a
// last line without a line end included, cut at column 92, trailing blanks
// removed.
std::vector<std::string> written_lines(const std::string& source) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < source.size()) {
    std::size_t end = source.find('\n', start);
    if (end == std::string::npos) end = source.size();
    std::string line = source.substr(start, std::min(end - start, LINE_WIDTH));
    line.erase(line.find_last_not_of(' ') + 1);
    lines.push_back(line);
    start = end + 1;
  }
  return lines;
}

// The output name of a header line ("" for any other line), unit_count being
// the number this header would get.
std::string header_name(const std::string& line, int unit_count) {
  if (line.substr(0, 6).find_first_not_of(' ') != std::string::npos) return "";
  std::string text;  // lower-cased, blanks compressed, one padding blank after
  for (std::size_t i = 6; i < line.size(); ++i) {
    char c = line[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c == ' ' && (text.empty() || text.back() == ' ')) continue;
    text.push_back(c);
  }
  if (text.empty() || text.back() != ' ') text.push_back(' ');
  static const std::string keywords[] = {"subroutine ", "function ", "program ", "block data "};
  for (const std::string& keyword : keywords) {
    std::size_t at = text.rfind(keyword);  // 0-based: the keyword is at position at + 1
    if (at == std::string::npos) continue;
    if (text.find('\'', 6) < at) return "";
    if (text.compare(0, at, "end") == 0 || text.compare(0, at, "end ") == 0) return "";
    std::string name = text.substr(at + keyword.size());
    name.erase(std::min(name.find(' '), name.find('(')));
    if (name.empty() || name.find('/') != std::string::npos || name.find('\0') != std::string::npos) {
      char numbered[16];
      if (unit_count > 99999)
        std::snprintf(numbered, sizeof numbered, "z*****");
      else
        std::snprintf(numbered, sizeof numbered, "z%05d", unit_count);
      name = numbered;
    }
    return name + ".f";
  }
  return "";
}

struct Unit {
  std::string name;
  std::size_t first_line;  // index of the header line
  std::string bytes;       // the unit's lines, each with its line end
};

std::vector<Unit> expected_units(const std::vector<std::string>& lines) {
  std::vector<Unit> units;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    std::string name = header_name(lines[i], static_cast<int>(units.size()) + 1);
    if (!name.empty()) units.push_back({name, i, ""});
    if (!units.empty()) units.back().bytes += lines[i] + "\n";
  }
  return units;
}

// The first line where two texts differ, for a readable failure.
std::string first_difference(const std::string& actual, const std::string& expected) {
  std::size_t at = 0;
  while (at < actual.size() && at < expected.size() && actual[at] == expected[at]) ++at;
  std::size_t line_start = at == 0 ? 0 : expected.rfind('\n', at - 1);
  line_start = line_start == std::string::npos ? 0 : (at == 0 ? 0 : line_start + 1);
  auto line_at = [&](const std::string& s) { return s.substr(line_start, s.find('\n', line_start) - line_start); };
  long line_number = 1 + std::count(expected.begin(), expected.begin() + static_cast<long>(line_start), '\n');
  return "first difference in line " + std::to_string(line_number) + ": actual \"" + line_at(actual) +
         "\", expected \"" + line_at(expected) + "\"";
}

std::vector<std::string> echoed_names(const std::string& out) {
  std::vector<std::string> names;
  EXPECT_EQ(out.size() % ECHO_LENGTH, 0u) << "standard output is not whole echo lines";
  for (std::size_t at = 0; at + ECHO_LENGTH <= out.size(); at += ECHO_LENGTH) {
    std::string line = out.substr(at, ECHO_LENGTH);
    std::string name = line.substr(1, ECHO_LENGTH - 2);
    name.erase(name.find_last_not_of(' ') + 1);
    EXPECT_EQ(line, echo_line(name)) << "echo line " << names.size() + 1;
    names.push_back(name);
  }
  return names;
}

// Splits `source_path` in a fresh directory and compares everything the run
// leaves with what the source says. `extra_entries` are the names in the
// directory that are not output files.
void check_round_trip(const std::string& source_path, const std::string& source,
                      const std::set<std::string>& extra_entries, const TempDir& dir,
                      bool names_repeat) {
  RunOptions options;
  options.cwd = dir.path();
  options.stdin_data = "'" + source_path + "'\n";
  RunResult r = run_unitsplit(options);
  ASSERT_FALSE(r.timed_out);
  EXPECT_EQ(r.exit_status, 0);
  EXPECT_EQ(r.err, "");

  const std::vector<std::string> lines = written_lines(source);
  const std::vector<Unit> units = expected_units(lines);
  ASSERT_FALSE(units.empty()) << "no header found in the source";

  std::vector<std::string> expected_names;
  std::map<std::string, const Unit*> last_unit_of;
  for (const Unit& unit : units) {
    expected_names.push_back(unit.name);
    last_unit_of[unit.name] = &unit;
  }
  EXPECT_EQ(last_unit_of.size() < units.size(), names_repeat)
      << "the corpus file does not have the mix of names this test is meant for";
  const std::vector<std::string> names = echoed_names(r.out);
  EXPECT_EQ(names, expected_names);

  // A file whose name repeats holds the last unit of that name.
  std::vector<std::string> expected_entries(extra_entries.begin(), extra_entries.end());
  for (const auto& [name, unit] : last_unit_of) {
    expected_entries.push_back(name);
    std::string content = read_file(dir / name);
    EXPECT_TRUE(content == unit->bytes)
        << name << " (header at source line " << unit->first_line + 1 << "): "
        << first_difference(content, unit->bytes);
  }
  std::sort(expected_entries.begin(), expected_entries.end());
  EXPECT_EQ(list_dir(dir.path()), expected_entries);

  // With every name distinct, the files in echo order give back the source
  // from its first header on; this depends only on where the first unit starts.
  if (!names_repeat && names == expected_names) {
    std::string joined, from_first_header;
    for (const std::string& name : names) joined += read_file(dir / name);
    for (std::size_t i = units.front().first_line; i < lines.size(); ++i) from_first_header += lines[i] + "\n";
    EXPECT_TRUE(joined == from_first_header) << first_difference(joined, from_first_header);
  }
}

struct CorpusCase {
  const char* file;
  bool names_repeat;
};

class CorpusRoundTrip : public ::testing::TestWithParam<CorpusCase> {};

TEST_P(CorpusRoundTrip, FilesHoldTheSourceUnits) {
  const std::string path = corpus_file(GetParam().file);
  if (path.empty()) GTEST_SKIP() << "corpus file " << GetParam().file << " is not present";
  TempDir dir;
  check_round_trip(path, read_file(path), {}, dir, GetParam().names_repeat);
}

INSTANTIATE_TEST_SUITE_P(Corpus, CorpusRoundTrip,
                         ::testing::Values(CorpusCase{"blas.f", false}, CorpusCase{"lapack-d.f", true},
                                           CorpusCase{"arpack.f", true}),
                         [](const ::testing::TestParamInfo<CorpusCase>& info) {
                           std::string name = info.param.file;
                           return name.substr(0, name.find_first_of("-."));
                         });

// The same source without its final line end: the last line still arrives.
TEST(CorpusWithoutFinalLineEnd, LastLineIsWritten) {
  const std::string path = corpus_file("blas.f");
  if (path.empty()) GTEST_SKIP() << "corpus file blas.f is not present";
  std::string source = read_file(path);
  ASSERT_FALSE(source.empty());
  ASSERT_EQ(source.back(), '\n');
  source.pop_back();
  TempDir dir;
  write_file(dir / "source.txt", source);
  check_round_trip("source.txt", source, {"source.txt"}, dir, false);
}

}  // namespace
}  // namespace e2e
