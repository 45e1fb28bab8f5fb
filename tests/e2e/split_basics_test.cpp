// The splitter end to end: files created, their bytes, the echo lines.

#include <gtest/gtest.h>

#include "harness.hpp"

namespace e2e {
namespace {

// Each test writes a source into a fresh directory, runs the splitter there with the file named on
// standard input, and compares exit status, both streams and the directory listing exactly.
RunResult split(const TempDir& dir, const std::string& source) {
  write_file(dir / "src.txt", source);
  RunOptions options;
  options.cwd = dir.path();
  options.stdin_data = "src.txt\n";
  return run_unitsplit(options);
}

TEST(SplitBasics, WritesEveryUnitToItsOwnFileAndEchoesItsName) {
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
  EXPECT_EQ(r.exit_status, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out, echo_line("foo.f") + echo_line("bar.f"));
  // The blanks after FOO(A) are trimmed, and the comment after END stays in foo.f because a unit
  // runs on to the next header.
  EXPECT_EQ(read_file(dir / "foo.f"),
            "      SUBROUTINE FOO(A)\n      A = 1\n      END\nC     comment before the next header ends foo.f\n");
  EXPECT_EQ(read_file(dir / "bar.f"), "      real function bar(x)\n      bar = x\n      end\n");
  // Comparing the whole listing makes a stray extra file fail too.
  EXPECT_EQ(list_dir(dir.path()), (std::vector<std::string>{"bar.f", "foo.f", "src.txt"}));
}

TEST(SplitBasics, SourceWithoutHeaderCreatesNothing) {
  TempDir dir;
  // With no header before them, both lines are dropped without a message.
  RunResult r = split(dir, "      x = 1\n      end\n");
  EXPECT_EQ(r.exit_status, 0);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(list_dir(dir.path()), std::vector<std::string>{"src.txt"});
}

}  // namespace
}  // namespace e2e
