// Interface blocks through the real binary: the procedure headers inside a
// block stay with the enclosing unit, and the unit after the block starts
// its own file as before.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "harness.hpp"

namespace e2e {
namespace {

// One source text and the complete set of files expected from it: the test also compares the
// directory listing, so a file missing from this list fails the case.
struct Case {
  const char* label;
  std::string source;
  // Output files in echo order, each with its content.
  std::vector<std::pair<std::string, std::string>> files;
};

// Ends each line with a bare line feed. The CRLF case spells out its bytes instead of using this.
std::string lines(const std::vector<std::string>& each) {
  std::string text;
  for (const std::string& line : each) text += line + "\n";
  return text;
}

// Opens two blocks, one inside the other. The first END INTERFACE goes from depth 2 back to 1, so
// END FUNCTION F is still inside, and the second reaches 0. It must stay above CASES, whose
// initializer uses it.
const std::string OUTER_HEAD = lines({
    "      SUBROUTINE OUTER(F, G)",
    "      INTERFACE",
    "        LOGICAL FUNCTION F(X)",
    "          INTERFACE",
    "            SUBROUTINE CALLBACK(Y)",
    "            END SUBROUTINE CALLBACK",
    "          END INTERFACE",
    "          DOUBLE PRECISION X",
    "        END FUNCTION F",
    "      END INTERFACE",
});

// Closing lines appear in several spellings, such as "end   interface swap" and "EndInterface". In
// the open-block case the depth stays at 1, so B and C start nothing and a.f equals the whole
// source. In the last case HIDDEN is inside a block and the lines before SHOWN belong to no
// expected file.
const std::vector<Case> CASES = {
    // "INTERFACE = 1" opens no block, so NOTINBLOCK starts a unit; the END
    // INTERFACE after it, outside every block, changes nothing, so G does too.
    {"nested blocks, generic names, assignment, comments, end at depth 0",
     OUTER_HEAD + lines({
                      "      INTERFACE SWAP ! generic",
                      "        SUBROUTINE SWAPR(A, B)",
                      "        END SUBROUTINE",
                      "      end   interface swap",
                      "      INTERFACE = 1",
                      "      SUBROUTINE NOTINBLOCK",
                      "      END INTERFACE",
                      "      END",
                      "      FUNCTION G(Z)",
                      "      END",
                  }),
     {{"outer.f", OUTER_HEAD + lines({
                                   "      INTERFACE SWAP ! generic",
                                   "        SUBROUTINE SWAPR(A, B)",
                                   "        END SUBROUTINE",
                                   "      end   interface swap",
                                   "      INTERFACE = 1",
                               })},
      {"notinblock.f", lines({"      SUBROUTINE NOTINBLOCK", "      END INTERFACE", "      END"})},
      {"g.f", lines({"      FUNCTION G(Z)", "      END"})}}},
    {"a block left open keeps the rest of the source",
     lines({"      SUBROUTINE A", "      ABSTRACT INTERFACE", "        SUBROUTINE B", "        END",
            "      SUBROUTINE C", "      END"}),
     {{"a.f", lines({"      SUBROUTINE A", "      ABSTRACT INTERFACE", "        SUBROUTINE B", "        END",
                     "      SUBROUTINE C", "      END"})}}},
    {"CRLF line ends",
     "      SUBROUTINE A\r\n      Interface\r\n        Function F(X)\r\n        End Function\r\n"
     "      EndInterface\r\n      END\r\n      SUBROUTINE B\r\n      END\r\n",
     {{"a.f", "      SUBROUTINE A\r\n      Interface\r\n        Function F(X)\r\n        End Function\r\n"
                "      EndInterface\r\n      END\r\n"},
      {"b.f", "      SUBROUTINE B\r\n      END\r\n"}}},
    {"lines before the first header follow the blocks too",
     lines({"      INTERFACE", "      SUBROUTINE HIDDEN", "      END INTERFACE", "      SUBROUTINE SHOWN", "      END"}),
     {{"shown.f", lines({"      SUBROUTINE SHOWN", "      END"})}}},
};

TEST(InterfaceBlocks, HeadersInsideABlockStartNoUnit) {
  for (const Case& c : CASES) {
    SCOPED_TRACE(c.label);
    TempDir dir;
    write_file(dir / "src.txt", c.source);
    RunOptions options;
    options.cwd = dir.path();
    // Standard input carries the name of the source, resolved against the child's working
    // directory, not the source text.
    options.stdin_data = "src.txt\n";
    RunResult r = run_unitsplit(options);
    EXPECT_EQ(r.exit_status, 0);
    EXPECT_EQ(r.err, "");
    // Echoes are joined in the order of the case, while entries are sorted to match list_dir. The
    // first case echoes outer.f, notinblock.f, g.f but lists g.f, notinblock.f, outer.f, src.txt.
    std::string echoes;
    std::vector<std::string> entries = {"src.txt"};
    for (const auto& [name, content] : c.files) {
      echoes += echo_line(name);
      entries.push_back(name);
      EXPECT_EQ(read_file(dir / name), content) << name;
    }
    std::sort(entries.begin(), entries.end());
    EXPECT_EQ(r.out, echoes);
    // Comparing the full listing catches an extra file, such as one for a header inside a block,
    // which reading the expected files would miss.
    EXPECT_EQ(list_dir(dir.path()), entries);
  }
}

}  // namespace
}  // namespace e2e
