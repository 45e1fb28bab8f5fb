// Source lines as they come back in the output files: cut at column 92 with
// the rest of the line skipped, trailing blanks dropped, every other byte kept,
// and the last line delivered whether or not it ends with a line end.

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "file_support.hpp"
#include "harness.hpp"

namespace e2e {
namespace {

using namespace std::string_literals;

const std::string HEADER = "      subroutine s\n";
const std::string END = "      end\n";

// "c" and then `n - 1` letters cycling through the alphabet: a comment line of
// n columns with no blank in it, so no header and nothing to trim.
std::string text_line(std::size_t n) {
  std::string line = "c";
  for (std::size_t i = 1; i < n; ++i) line += static_cast<char>('a' + i % 26);
  return line;
}

// A comment line of the bytes first..last in increasing order, all but the
// line end.
std::string byte_line(int first, int last) {
  std::string bytes = "c";
  for (int b = first; b <= last; ++b)
    if (b != '\n') bytes += static_cast<char>(b);
  return bytes;
}

struct LineCase {
  const char* label;
  std::string source;
  // The files in the order their names are echoed, with their whole content.
  std::vector<std::pair<std::string, std::string>> files;
};

std::vector<LineCase> line_cases() {
  const std::string l40 = text_line(40);
  const std::string l91 = text_line(91);
  const std::string l92 = text_line(92);
  const std::string megabytes = l92 + std::string(5 << 20, 'M') + "\n";
  // Column 92 and a few before it are blank, text follows beyond column 92.
  const std::string blank_at_cut = text_line(81) + std::string(11, ' ') + "tail";
  const std::string tabs = std::string(10, '\t') + std::string(90, 'q');
  const std::string bytes_a = byte_line(0, 90);
  const std::string bytes_b = byte_line(91, 180);
  const std::string bytes_c = byte_line(181, 255);
  return {
      {"40 characters", HEADER + l40 + "\n" + END, {{"s.f", HEADER + l40 + "\n" + END}}},
      {"40 characters and trailing blanks", HEADER + l40 + "      \n" + END,
       {{"s.f", HEADER + l40 + "\n" + END}}},
      {"exactly 92 characters", HEADER + l92 + "\n" + END, {{"s.f", HEADER + l92 + "\n" + END}}},
      {"100 characters: the next line follows, not the rest", HEADER + l92 + "ABCDEFGH\n" + END,
       {{"s.f", HEADER + l92 + "\n" + END}}},
      {"blanks at the cut with text beyond column 92", HEADER + blank_at_cut + "\n" + END,
       {{"s.f", HEADER + text_line(81) + "\n" + END}}},
      {"a line of several megabytes inside a unit", HEADER + megabytes + END,
       {{"s.f", HEADER + l92 + "\n" + END}}},
      {"carriage-return line ends",
       HEADER + "c = 1\r\n" + "c = 2   \r\n" + "   \r\n" + l91 + "\r\n" + l92 + "\r\n" + "      end\r\n",
       {{"s.f", HEADER + "c = 1\r\n" + "c = 2   \r\n" + "   \r\n" + l91 + "\r\n" + l92 + "\n" +
                    "      end\r\n"}}},
      {"tabs are single columns, kept and never expanded", HEADER + "\tx = 1\t\t\n" + tabs + "\n" + END,
       {{"s.f", HEADER + "\tx = 1\t\t\n" + std::string(10, '\t') + std::string(82, 'q') + "\n" + END}}},
      {"NUL, control and high bytes",
       HEADER + "c\0\0x\0 \x01\x1b\x7f\x80\xa0\xe9\xfe\xff"s + "\n" + "\0\0\0   \n"s + bytes_a + "\n" + bytes_b +
           "\n" + bytes_c + "\n" + END,
       {{"s.f", HEADER + "c\0\0x\0 \x01\x1b\x7f\x80\xa0\xe9\xfe\xff"s + "\n" + "\0\0\0\n"s + bytes_a + "\n" +
                    bytes_b + "\n" + bytes_c + "\n" + END}}},
      {"empty and all-blank lines", HEADER + "\n\n" + std::string(70, ' ') + "\n" + END + "\n",
       {{"s.f", HEADER + "\n\n\n" + END + "\n"}}},
      {"last byte is a line end", HEADER + END, {{"s.f", HEADER + END}}},
      {"last line of 3 characters without a line end", HEADER + END + "abc",
       {{"s.f", HEADER + END + "abc\n"}}},
      {"last line of 200 characters without a line end", HEADER + END + text_line(200),
       {{"s.f", HEADER + END + l92 + "\n"}}},
      {"last line of exactly 92 characters without a line end", HEADER + END + l92,
       {{"s.f", HEADER + END + l92 + "\n"}}},
      {"last line of blanks without a line end", HEADER + "   ", {{"s.f", HEADER + "\n"}}},
      {"last line of a carriage return without a line end", HEADER + "\r", {{"s.f", HEADER + "\r\n"}}},
      {"header as the last line without a line end", "      subroutine s", {{"s.f", HEADER}}},
      {"lines run on into the next unit", HEADER + l40 + "\n" + "      function t(x)\n" + l92 + "Z",
       {{"s.f", HEADER + l40 + "\n"}, {"t.f", "      function t(x)\n" + l92 + "\n"}}},
      {"empty file", "", {}},
      {"a file of one line end", "\n", {}},
      {"a file of blanks without a line end", "     ", {}},
  };
}

TEST(LineRecords, EveryLineComesBackCutTrimmedAndTerminated) {
  for (const LineCase& c : line_cases()) {
    SCOPED_TRACE(c.label);
    TempDir dir;
    write_file(dir / "src.txt", c.source);

    RunResult r = run_in(dir.path(), "src.txt");

    EXPECT_EQ(r.exit_status, 0);
    EXPECT_EQ(r.err, "");
    std::string echoed;
    std::vector<std::string> listing{"src.txt"};
    for (const auto& [name, content] : c.files) {
      echoed += echo_line(name);
      listing.push_back(name);
      EXPECT_EQ(read_file(dir / name), content) << name;
    }
    EXPECT_EQ(r.out, echoed);
    std::sort(listing.begin(), listing.end());
    EXPECT_EQ(list_dir(dir.path()), listing);
    EXPECT_EQ(read_file(dir / "src.txt"), c.source);
  }
}

// A real source read through buffer boundaries: the output files, one after
// another, hold every source line from the first header on, each cut to 92
// columns and without its trailing blanks.
TEST(LineRecords, RealSourceComesBackLineForLine) {
  E2E_REQUIRE_CORPUS("blas.f");
  std::string path = corpus_file("blas.f");
  TempDir dir;
  RunOptions options;
  options.cwd = dir.path();
  options.stdin_data = "'" + path + "'\n";
  RunResult r = run_unitsplit(options);
  ASSERT_EQ(r.exit_status, 0) << r.err;
  ASSERT_EQ(r.err, "");
  ASSERT_FALSE(r.out.empty());
  ASSERT_EQ(r.out.size() % 258, 0u);

  std::vector<std::string> names;
  for (std::size_t at = 0; at < r.out.size(); at += 258) {
    std::string field = r.out.substr(at + 1, 256);
    names.push_back(field.substr(0, field.find_last_not_of(' ') + 1));
  }
  // With a name used twice the first file is gone and the sum below is off.
  ASSERT_EQ(std::set<std::string>(names.begin(), names.end()).size(), names.size())
      << "this source has repeated unit names";
  std::string joined;
  for (const std::string& name : names) joined += read_file(dir / name);

  std::vector<std::string> lines;
  const std::string source = read_file(path);
  for (std::size_t at = 0; at < source.size();) {
    std::size_t end = source.find('\n', at);
    if (end == std::string::npos) end = source.size();
    std::string line = source.substr(at, std::min<std::size_t>(end - at, 92));
    std::size_t last = line.find_last_not_of(' ');
    lines.push_back(last == std::string::npos ? "" : line.substr(0, last + 1));
    at = end + 1;
  }
  std::string first_written = joined.substr(0, joined.find('\n'));
  std::size_t first = 0;
  while (first < lines.size() && !(lines[first] == first_written && lines[first].rfind("      ", 0) == 0))
    ++first;
  ASSERT_LT(first, lines.size()) << "first written line not found in the source";
  std::string expected;
  for (std::size_t i = first; i < lines.size(); ++i) expected += lines[i] + "\n";
  EXPECT_EQ(joined.size(), expected.size());
  EXPECT_TRUE(joined == expected) << "the output files differ from the source lines";
}

}  // namespace
}  // namespace e2e
