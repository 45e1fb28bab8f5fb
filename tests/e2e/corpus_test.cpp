// Round trip on real Fortran sources: what the splitter writes is checked
// against the source itself, with the header rule restated here on plain
// strings so that the expectation does not come from the tool.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "harness.hpp"
#include "skips.hpp"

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

// Columns 7 on of a statement line, lower-cased and blank-compressed, without
// the blanks at its end; nullopt for a line with anything in columns 1 to 6.
std::optional<std::string> statement_text(const std::string& line) {
  if (line.substr(0, 6).find_first_not_of(' ') != std::string::npos) return std::nullopt;
  std::string text;
  for (std::size_t i = 6; i < line.size(); ++i) {
    char c = line[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c == ' ' && (text.empty() || text.back() == ' ')) continue;
    text.push_back(c);
  }
  if (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

// The output name of a header line ("" for any other line), unit_count being
// the number this header would get.
std::string header_name(const std::string& line, int unit_count) {
  std::optional<std::string> statement = statement_text(line);
  if (!statement) return "";
  std::string text = *statement + " ";  // the blank padding after the text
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

// +1 for a line that opens an interface block, -1 for one that closes it, 0
// otherwise: the statement text (carriage returns at its end dropped too) is
// the word alone, or the word, a blank and a letter or "!".
int interface_step(const std::string& line) {
  std::optional<std::string> statement = statement_text(line);
  if (!statement) return 0;
  std::string text = *statement;
  text.erase(text.find_last_not_of(" \r") + 1);
  auto is = [&](const std::string& word) {
    if (text == word) return true;
    if (text.compare(0, word.size() + 1, word + " ") != 0 || text.size() < word.size() + 2) return false;
    char next = text[word.size() + 1];
    return (next >= 'a' && next <= 'z') || next == '!';
  };
  if (is("interface") || is("abstract interface")) return 1;
  if (is("end interface") || is("endinterface")) return -1;
  return 0;
}

struct Unit {
  std::string name;
  std::size_t first_line;  // index of the header line
  std::string bytes;       // the unit's lines, each with its line end
};

// No line inside an interface block is a header.
std::vector<Unit> expected_units(const std::vector<std::string>& lines) {
  std::vector<Unit> units;
  long depth = 0;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    std::string name = depth == 0 ? header_name(lines[i], static_cast<int>(units.size()) + 1) : "";
    if (!name.empty()) units.push_back({name, i, ""});
    if (name.empty()) depth = std::max(0L, depth + interface_step(lines[i]));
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
  E2E_REQUIRE_CORPUS(GetParam().file);
  const std::string path = corpus_file(GetParam().file);
  TempDir dir;
  check_round_trip(path, read_file(path), {}, dir, GetParam().names_repeat);
}

INSTANTIATE_TEST_SUITE_P(Corpus, CorpusRoundTrip,
                         ::testing::Values(CorpusCase{"blas.f", false}, CorpusCase{"lapack-d.f", false},
                                           CorpusCase{"arpack.f", true}),
                         [](const ::testing::TestParamInfo<CorpusCase>& info) {
                           std::string name = info.param.file;
                           return name.substr(0, name.find_first_of("-."));
                         });

// The units of LAPACK whose argument is declared by an interface block: the
// FUNCTION line of the block's body starts no file, and each unit's file holds
// its whole unit, from its header through its END line.
TEST(CorpusInterfaceBlocks, UnitsKeepTheirInterfaceBodies) {
  E2E_REQUIRE_CORPUS("lapack-d.f");
  const std::string path = corpus_file("lapack-d.f");
  const std::string source = read_file(path);
  TempDir dir;
  RunOptions options;
  options.cwd = dir.path();
  options.stdin_data = "'" + path + "'\n";
  RunResult r = run_unitsplit(options);
  ASSERT_EQ(r.exit_status, 0) << r.err;

  for (const char* name : {"select_proc_type.f", "selctg_proc_type.f"})
    EXPECT_FALSE(file_exists(dir / name)) << name;
  const std::vector<std::string> lines = written_lines(source);
  for (const char* unit : {"DGEES", "DGEESX", "DGGES", "DGGES3"}) {
    SCOPED_TRACE(unit);
    const std::string header = "      SUBROUTINE " + std::string(unit) + "(";
    auto first = std::find_if(lines.begin(), lines.end(),
                              [&](const std::string& line) { return line.compare(0, header.size(), header) == 0; });
    ASSERT_NE(first, lines.end());
    auto end_line = std::find(first, lines.end(), "      END");
    ASSERT_NE(end_line, lines.end());
    std::string whole_unit;
    bool has_interface = false;
    for (auto line = first; line <= end_line; ++line) {
      whole_unit += *line + "\n";
      has_interface = has_interface || *line == "      END INTERFACE";
    }
    EXPECT_TRUE(has_interface) << "the unit has no interface block";
    std::string name = unit;
    for (char& c : name)
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    const std::string content = read_file(dir / (name + ".f"));
    EXPECT_TRUE(content.compare(0, whole_unit.size(), whole_unit) == 0) << first_difference(content, whole_unit);
  }
}

// The same source without its final line end: the last line still arrives.
TEST(CorpusWithoutFinalLineEnd, LastLineIsWritten) {
  E2E_REQUIRE_CORPUS("blas.f");
  const std::string path = corpus_file("blas.f");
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
