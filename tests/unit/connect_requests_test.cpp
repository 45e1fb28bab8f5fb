// The ways a driver connects a source besides a name read from standard
// input: a name of exact bytes, a directory to look source names up in,
// standard input itself, files protected from every output, and the state a
// name from elsewhere records. Each case runs in a child process: it ends
// with a fatal report, or with an exit code that tells what it found.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include "layer.hpp"
#include "recordio.hpp"

namespace {

using recordio::SOURCE_UNIT;
using recordio::OUTPUT_UNIT;
using recordio::Status;

testing::Matcher<const std::string&> exactly(const std::string& text) { return testing::Eq(text); }

class Scratch {
 public:
  Scratch() {
    char pattern[] = "/tmp/connect-requests-test-XXXXXX";
    if (mkdtemp(pattern) == nullptr) std::abort();
    path_ = pattern;
  }
  ~Scratch() { std::system(("rm -rf '" + path_ + "'").c_str()); }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }
  const std::string& path() const { return path_; }

  void write(const std::string& name, const std::string& bytes) const {
    std::ofstream out(*this / name, std::ios::binary);
    out << bytes;
  }

 private:
  std::string path_;
};

const std::string LINE = "      x = 1";

// Reads one line from the source unit and checks it, or exits with 3.
void expect_one_line() {
  char field[chars::LINE_WIDTH];
  int stored = 0;
  if (recordio::line_read(SOURCE_UNIT, field, chars::LINE_WIDTH, &stored) != recordio::ReadResult::Line ||
      std::string(field, static_cast<std::size_t>(stored)) != LINE)
    std::_Exit(3);
}

[[noreturn]] void connect_exact_name(const std::string& dir, const std::string& name) {
  if (chdir(dir.c_str()) != 0) std::_Exit(2);
  recordio::layer_start();
  recordio::connect_name(SOURCE_UNIT, name.data(), static_cast<int>(name.size()), Status::Old, false);
  expect_one_line();
  std::_Exit(0);
}

TEST(ConnectRequestsDeathTest, AnExactNameKeepsItsTrailingBlanks) {
  Scratch dir;
  dir.write("a.f ", LINE + "\n");
  EXPECT_EXIT(connect_exact_name(dir.path(), "a.f "), testing::ExitedWithCode(0), exactly(""));
  EXPECT_EXIT(connect_exact_name(dir.path(), "a.f"), testing::ExitedWithCode(1),
              exactly(std::string("open: ") + std::strerror(ENOENT) +
                      "\napparent state: unit 10 named a.f\nlately writing direct unformatted external IO\n"));
  EXPECT_EXIT(connect_exact_name(dir.path(), ""), testing::ExitedWithCode(1),
              exactly("open: null file name\napparent state: unit 10 named \n"
                      "lately writing direct unformatted external IO\n"));
}

// Source names are looked up in the source directory, output names in the
// current one.
[[noreturn]] void split_from_a_source_directory(const std::string& sources, const std::string& outputs) {
  if (chdir(outputs.c_str()) != 0) std::_Exit(2);
  recordio::layer_start();
  int directory = open(sources.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (directory < 0) std::_Exit(2);
  recordio::set_source_directory(directory);
  recordio::connect_name(SOURCE_UNIT, "s.f", 3, Status::Old, false);
  expect_one_line();
  recordio::connect_name(OUTPUT_UNIT, "s.f", 3, Status::Unknown, false);
  recordio::line_write(OUTPUT_UNIT, LINE.data(), static_cast<int>(LINE.size()));
  recordio::close(OUTPUT_UNIT, false);
  recordio::close(SOURCE_UNIT, false);
  std::_Exit(0);
}

TEST(ConnectRequestsDeathTest, SourceNamesAreLookedUpInTheSourceDirectory) {
  Scratch sources, outputs;
  sources.write("s.f", LINE + "\n      end\n");
  EXPECT_EXIT(split_from_a_source_directory(sources.path(), outputs.path()), testing::ExitedWithCode(0),
              exactly(""));
  std::ifstream written(outputs / "s.f", std::ios::binary);
  std::string content((std::istreambuf_iterator<char>(written)), std::istreambuf_iterator<char>());
  EXPECT_EQ(content, LINE + "\n");
}

// A file protected for the run is refused as an output like a connected source.
[[noreturn]] void output_onto_protected(const std::string& dir) {
  if (chdir(dir.c_str()) != 0) std::_Exit(2);
  recordio::layer_start();
  struct stat status;
  if (stat("later.f", &status) != 0) std::_Exit(2);
  recordio::protect_file(status.st_dev, status.st_ino);
  recordio::connect_name(OUTPUT_UNIT, "later.f", 7, Status::Unknown, false);
  std::_Exit(0);
}

TEST(ConnectRequestsDeathTest, AProtectedFileIsNeverAnOutput) {
  Scratch dir;
  dir.write("later.f", "      subroutine later\n");
  EXPECT_EXIT(output_onto_protected(dir.path()), testing::ExitedWithCode(1),
              exactly("open: output file is the source file\napparent state: unit 11 named later.f\n"
                      "lately writing direct unformatted external IO\n"));
  std::ifstream kept(dir / "later.f", std::ios::binary);
  std::string content((std::istreambuf_iterator<char>(kept)), std::istreambuf_iterator<char>());
  EXPECT_EQ(content, "      subroutine later\n");
}

// Standard input as the source: read through, reported unnamed, and left
// open when the unit is closed.
[[noreturn]] void source_on_standard_input(const std::string& path) {
  int fd = open(path.c_str(), O_RDONLY);
  if (fd < 0 || dup2(fd, STDIN_FILENO) != STDIN_FILENO) std::_Exit(2);
  recordio::layer_start();
  recordio::note_value_read(recordio::INPUT_UNIT);
  recordio::connect_standard_input(SOURCE_UNIT);
  expect_one_line();
  recordio::close(SOURCE_UNIT, false);
  if (fcntl(STDIN_FILENO, F_GETFD) == -1) std::_Exit(4);
  recordio::connect_standard_input(SOURCE_UNIT);
  recordio::fatal_report(EIO, "read");
}

TEST(ConnectRequestsDeathTest, StandardInputAsTheSource) {
  Scratch dir;
  dir.write("in", LINE + "\n");
  EXPECT_EXIT(source_on_standard_input(dir / "in"), testing::ExitedWithCode(1),
              exactly(std::string("read: ") + std::strerror(EIO) +
                      "\napparent state: unit 10 (unnamed)\nlately reading sequential formatted external IO\n"));
}

// A name that comes from elsewhere records what the value read records.
[[noreturn]] void report_after_noted_value_read() {
  recordio::layer_start();
  recordio::note_value_read(recordio::INPUT_UNIT);
  if (recordio::g_layer.busy) std::_Exit(3);
  recordio::fatal_report(107, "open");
}

TEST(ConnectRequestsDeathTest, ANotedValueReadRecordsTheValueReadsState) {
  EXPECT_EXIT(report_after_noted_value_read(), testing::ExitedWithCode(1),
              exactly("open: null file name\napparent state: unit 5 (unnamed)\nlast format: list io\n"
                      "lately reading direct formatted external IO\n"));
}

}  // namespace
