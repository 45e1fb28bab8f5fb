// The free-form corpus split and judged by the compiler: the files, in echo
// order, are the source byte for byte; compiled one after another in that
// order (the modules an earlier one makes visible to the later ones) each of
// them compiles; and together they define the same symbols as the whole
// source compiled at once.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "file_support.hpp"
#include "harness.hpp"
#include "skips.hpp"

namespace e2e {
namespace {

// Runs a shell command line; its standard output, or nullopt when it failed.
bool shell(const std::string& command, std::string* out = nullptr) {
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return false;
  std::string text;
  char buffer[4096];
  std::size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) text.append(buffer, n);
  int status = pclose(pipe);
  if (out != nullptr) *out = text;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

std::string shell_quoted(const std::string& path) { return "'" + path + "'"; }

std::vector<std::string> split_lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream stream(text);
  for (std::string line; std::getline(stream, line);) lines.push_back(line);
  return lines;
}

// The symbols the objects define, less the numbered names the compiler
// gives to static locals and internal procedures ("next.0", "slen.273.30").
std::set<std::string> defined_symbols(const std::string& objects) {
  std::string out;
  EXPECT_TRUE(shell("nm --defined-only " + objects + " 2>/dev/null", &out));
  std::set<std::string> symbols;
  for (const std::string& line : split_lines(out)) {
    std::size_t last = line.rfind(' ');
    if (last == std::string::npos || line.find(':') == line.size() - 1) continue;
    std::string name = line.substr(last + 1);
    std::size_t dot = name.find_last_of('.');
    if (dot != std::string::npos && dot + 1 < name.size() &&
        name.find_first_not_of("0123456789.", dot) == std::string::npos)
      continue;
    symbols.insert(name);
  }
  return symbols;
}

const std::string FLAGS = "-c -w -ffree-line-length-none -fallow-argument-mismatch";

class FreeCorpus : public ::testing::TestWithParam<const char*> {};

TEST_P(FreeCorpus, SplitsLosslesslyIntoPiecesThatCompileToTheSameSymbols) {
  const std::string name = std::string("free/") + GetParam();
  E2E_REQUIRE_CORPUS(name);
  if (!shell("command -v gfortran >/dev/null && command -v nm >/dev/null"))
    GTEST_SKIP() << "gfortran and nm are needed to judge the pieces";
  TempDir dir;
  std::string source = corpus_file(name);
  ASSERT_EQ(mkdir((dir / "out").c_str(), 0777), 0);
  ASSERT_EQ(mkdir((dir / "whole").c_str(), 0777), 0);
  ASSERT_EQ(mkdir((dir / "pieces").c_str(), 0777), 0);

  RunOptions options;
  options.cwd = dir.path();
  options.args = {"-C", "out", source};
  RunResult r = run_unitsplit(options);
  ASSERT_EQ(r.exit_status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  std::vector<std::string> echoed = split_lines(r.out);
  ASSERT_FALSE(echoed.empty());

  std::string joined;
  for (const std::string& file : echoed) joined += read_file(dir / ("out/" + file));
  EXPECT_TRUE(joined == read_file(source)) << "the files in echo order are not the source";
  std::vector<std::string> all = list_dir(dir / "out");
  EXPECT_EQ(all.size(), echoed.size()) << "a file was echoed twice or not at all";

  // The listing names the same files, with the lines each one holds.
  options.args = {"--list", source};
  RunResult listed = run_unitsplit(options);
  ASSERT_EQ(listed.exit_status, 0) << listed.err;
  std::vector<std::string> rows = split_lines(listed.out);
  ASSERT_EQ(rows.size(), echoed.size());
  std::vector<std::size_t> line_starts = {0};
  const std::string text = read_file(source);
  for (std::size_t at = 0; (at = text.find('\n', at)) != std::string::npos; ++at) line_starts.push_back(at + 1);
  if (line_starts.back() != text.size()) line_starts.push_back(text.size());
  for (std::size_t i = 0; i < rows.size(); ++i) {
    std::vector<std::string> fields = listing_fields(rows[i]);
    ASSERT_EQ(fields.size(), 5u) << rows[i];
    const std::string& output = fields[0];
    EXPECT_EQ(output, echoed[i]);
    std::size_t from = line_starts.at(std::stoul(fields[2]) - 1), to = line_starts.at(std::stoul(fields[3]));
    EXPECT_TRUE(text.compare(from, to - from, read_file(dir / ("out/" + output))) == 0) << rows[i];
  }

  // One compiler run for the pieces: it compiles each file on its own, in
  // the order given, so a module is there before the pieces that use it.
  std::string pieces;
  for (const std::string& file : echoed) {
    pieces += " ../out/";
    pieces += shell_quoted(file);
  }
  std::string log;
  EXPECT_TRUE(shell("cd " + shell_quoted(dir / "pieces") + " && gfortran " + FLAGS + " -J . " + pieces + " 2>&1", &log))
      << log.substr(0, 2000);
  EXPECT_TRUE(shell("cd " + shell_quoted(dir / "whole") + " && gfortran " + FLAGS + " -J . -o whole.o " + shell_quoted(source) +
                        " 2>&1",
                    &log))
      << log.substr(0, 2000);
  std::set<std::string> whole = defined_symbols(shell_quoted(dir / "whole/whole.o"));
  std::set<std::string> split = defined_symbols(shell_quoted(dir.path()) + "/pieces/*.o");
  EXPECT_FALSE(whole.empty());
  EXPECT_EQ(split, whole);
  std::printf("%s: %zu files, %zu defined symbols\n", GetParam(), echoed.size(), whole.size());
}

INSTANTIATE_TEST_SUITE_P(Files, FreeCorpus,
                         ::testing::Values("fpm-src.F90", "fpm-submodules.f90", "geometry_prb.f90", "hb_io.f90",
                                           "plot_points.f90", "roc.f90", "test_mat.f90"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                           std::string label = info.param;
                           for (char& c : label)
                             if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                           return label;
                         });

}  // namespace
}  // namespace e2e
