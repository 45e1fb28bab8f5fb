// Which lines may go to the output as they stand: the run ends at the first
// line that needs a cut, a trim or a closer look, and at a line that runs on
// past the text given.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "unchanged_lines.hpp"

namespace {

// How many bytes at the start of `text` are whole lines that go over as
// they stand: the first piece, when it is a run of such lines.
std::size_t unchanged_lines(const char* text, std::size_t length) {
  splitter::LinesToPass lines;
  splitter::lines_to_pass(text, length, lines);
  return lines.count > 0 && lines.kept[0] == lines.length[0] ? lines.length[0] : 0;
}

struct Case {
  const char* what;
  std::string line;  // one line, without its line end
  bool unchanged;
};

TEST(UnchangedLines, EachKindOfLine) {
  const std::vector<Case> cases = {
      {"empty line", "", true},
      {"comment", "*  Purpose", true},
      {"comment naming a unit", "c     subroutine foo", true},
      {"labelled statement", "   10 CONTINUE", true},
      {"continuation", "     $   LDA, INFO )", true},
      {"plain statement", "      X = Y + 1", true},
      {"statement with an o but no keyword end", "      DO 10 I = 1, N", true},
      {"exactly 92 columns", "      X = " + std::string(82, 'A'), true},
      {"carriage return at the end", "      X = 1\r", true},
      {"tab in column 1", "\tsubroutine foo", true},
      {"93 columns: cut", "      X = " + std::string(83, 'A'), false},
      {"trailing blank: trimmed", "      X = 1 ", false},
      {"all blank: trimmed", "   ", false},
      {"header", "      SUBROUTINE FOO( A )", false},
      {"header in lower case", "      real function f(x)", false},
      {"keyword in a message after six non-blanks", "      PRINT *, 'A FUNCTION B'", true},
      {"keyword in a message after six non-blanks and blanks", "      CALL XERBLA ( '  SUBROUTINE  ', 1 )", true},
      {"keyword in a message after five non-blanks", "      X = 'A FUNCTION B'", false},
      {"keyword just after the apostrophe", "      PRINT *,'FUNCTION B'", true},
      {"keyword after an apostrophe with two non-blanks before", "      X = 'PROGRAM ENDED'", false},
      {"keyword before the apostrophe", "      CALL SUBROUTINE ( 'AB' )", false},
      {"block data in a message", "      PRINT *, 'BLOCK DATA'", true},
      {"end of a unit", "      END SUBROUTINE FOO", true},
      {"end of a unit without blanks", "      ENDFUNCTION F", true},
      {"end of a unit after blanks", "         end   program p", true},
      {"end of block data", "      END BLOCK DATA B", true},
      {"a word between end and the keyword", "      END X SUBROUTINE Y", false},
      {"end inside a longer first word", "      ENDX SUBROUTINE Y", false},
      {"keyword tail after other letters", "      X = PORTION", true},
      {"keyword broken by a blank", "      SUB ROUTINE X", true},
      {"interface start", "      INTERFACE", false},
      {"abstract interface", "      ABSTRACT INTERFACE", false},
      {"interface end", "      END INTERFACE", false},
      {"end of another construct", "      END IF", true},
      {"interface as a variable", "      INTERFACE = 1", true},
      {"interface before a carriage return", "      INTERFACE\r", false},
      {"interface with a generic name", "      INTERFACE SWAP", false},
      {"data statement", "      DATA X / 1 /", true},
      {"double precision declaration", "      DOUBLE PRECISION X", true},
      {"block data across blanks", "      BLOCK   DATA B", false},
      {"data after a longer word", "      BLOCKX DATA B", true},
      {"keyword at the end of the line", "      X = Y + SUBROUTINE", false},
      {"keyword before a carriage return at the line end", "      SUBROUTINE\r", false},
      {"keyword before a carriage return inside the line", "      X = SUBROUTINE\rY", true},
      {"keyword tail inside a word", "      CALL ROUTINES(X)", true},
      {"keyword tail after an apostrophe", "      X = 'PROGRAM'", true},
      {"comment naming the end of a unit", "C     END SUBROUTINE", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string before = "      X = 1\n";
    const std::string text = before + c.line + "\n" + before;
    std::size_t expected = c.unchanged ? text.size() : before.size();
    EXPECT_EQ(unchanged_lines(text.data(), text.size()), expected);
  }
}

// The same lines at every offset from the start of the text, so that the
// word and the line end fall on every side of the places where the text is
// looked at in pieces.
TEST(UnchangedLines, TheVerdictDoesNotDependOnWhereTheLineLies) {
  const std::vector<Case> cases = {
      {"keyword", "      CALL X( A ) FUNCTION", false},
      {"interface", "      END INTERFACE", false},
      {"trailing blank", "      X = 1 ", false},
      {"plain statement", "      X = Y * DATA", true},
      {"93 columns", "      X = " + std::string(83, 'B'), false},
  };
  for (const Case& c : cases) {
    for (std::size_t offset = 0; offset < 140; ++offset) {
      SCOPED_TRACE(std::string(c.what) + " after " + std::to_string(offset) + " bytes");
      std::string before;
      while (before.size() + 12 <= offset) before += "      X = 1\n";
      before += std::string(offset - before.size(), 'c') + "\n";
      const std::string text = before + c.line + "\n" + "      Y = 2\n";
      std::size_t expected = c.unchanged ? text.size() : before.size();
      EXPECT_EQ(unchanged_lines(text.data(), text.size()), expected);
    }
  }
}

TEST(UnchangedLines, ALineWithoutItsEndIsLeftToTheExactPath) {
  const std::string text = "      X = 1\n      Y = 2";
  EXPECT_EQ(unchanged_lines(text.data(), text.size()), 12u);
  EXPECT_EQ(unchanged_lines(text.data(), 0), 0u);
  EXPECT_EQ(unchanged_lines(text.data(), 11), 0u);
}

}  // namespace

// The line that ends a run goes over from the buffer when all it needs is its
// cut or its trim: what goes over is then the text of its field.
TEST(LinesToPass, ALineThatOnlyNeedsACutOrATrimGoesOverAsItsField) {
  struct PassCase {
    const char* what;
    std::string line;   // without its line end
    bool passes;
    std::size_t kept;   // when it passes
  };
  const std::string long_text = "      X = " + std::string(90, 'A');
  // "SUBROUTINE" ending in column 92: the cut makes it end a word.
  const std::string keyword_at_the_cut = "      X = " + std::string(71, 'B') + " SUBROUTINEZ";
  const std::vector<PassCase> cases = {
      {"trailing blanks", "      X = 1   ", true, 11},
      {"a blank line", "    ", true, 0},
      {"93 columns", "      X = " + std::string(83, 'A'), true, 92},
      {"long, cut in a run of blanks", "      X = 1" + std::string(90, ' ') + "Y", true, 11},
      {"long, with trailing blanks", long_text + "   ", true, 92},
      {"long, the cut ends a keyword", keyword_at_the_cut, false, 0},
      {"long header", "      SUBROUTINE F" + std::string(80, ' ') + "X", false, 0},
      {"trailing blanks after a header", "      SUBROUTINE F  ", false, 0},
      {"trailing blanks after an interface statement", "      INTERFACE  ", false, 0},
      {"long interface statement", "      INTERFACE" + std::string(80, ' ') + "!X", false, 0},
      {"long end of a unit", "      END SUBROUTINE F" + std::string(80, ' ') + "X", true, 22},
  };
  ASSERT_EQ(keyword_at_the_cut.size(), 93u);
  for (const PassCase& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string before = "      X = 1\n";
    const std::string text = before + c.line + "\n" + before;
    splitter::LinesToPass lines;
    splitter::lines_to_pass(text.data(), text.size(), lines);
    ASSERT_EQ(lines.count, c.passes ? 3u : 1u);
    EXPECT_EQ(lines.length[0], before.size());
    EXPECT_EQ(lines.kept[0], before.size());
    if (!c.passes) continue;
    EXPECT_EQ(lines.length[1], c.line.size() + 1);
    EXPECT_EQ(lines.kept[1], c.kept);
    EXPECT_EQ(lines.length[2], before.size());
    EXPECT_EQ(lines.kept[2], before.size());
  }
}

TEST(LinesToPass, ALongLineWithoutItsEndIsLeftToTheExactPath) {
  const std::string text = "      X = 1\n      Y = " + std::string(100, 'C');
  splitter::LinesToPass lines;
  splitter::lines_to_pass(text.data(), text.size(), lines);
  ASSERT_EQ(lines.count, 1u);
  EXPECT_EQ(lines.length[0], 12u);
  EXPECT_FALSE(lines.out_of_room);
}

// More lines to trim and cut than there is room for pieces: calls one after
// another hand over every line, each as its field, and say when more may
// follow.
TEST(LinesToPass, PiecesBeyondTheRoomFollowInTheNextCall) {
  std::string text;
  std::string fields;
  for (int i = 0; i < 300; ++i) {
    std::string field = "      X" + std::to_string(i) + " = 1";
    fields += field + "\n";
    if (i % 3 == 0) text += field + "   \n";
    else if (i % 3 == 1) text += field + std::string(100, ' ') + "Z\n";
    else text += field + "\n";
  }
  std::string written;
  std::size_t at = 0;
  int calls = 0;
  while (at < text.size()) {
    splitter::LinesToPass lines;
    splitter::lines_to_pass(text.data() + at, text.size() - at, lines);
    ASSERT_GT(lines.count, 0u);
    ASSERT_LE(lines.count, splitter::LinesToPass::ROOM);
    for (std::size_t i = 0; i < lines.count; ++i) {
      written.append(text, at, lines.kept[i]);
      if (lines.kept[i] != lines.length[i]) written += "\n";
      at += lines.length[i];
    }
    ++calls;
    EXPECT_EQ(lines.out_of_room, at < text.size());
  }
  EXPECT_EQ(written, fields);
  EXPECT_GT(calls, 1);
}

// Lines of every kind, handed over call after call: each call counts the
// line ends of its pieces; where no field is needed, lines to be trimmed go
// over inside the runs, and a header with trailing blanks still ends them.
TEST(LinesToPass, LineEndsAreCountedAndTrimsWaitForAField) {
  std::string text;
  for (int i = 0; i < 200; ++i) {
    text += "      X" + std::to_string(i) + " = 1\n";
    if (i % 4 == 0) text += "      Y = 2   \n";
    if (i % 5 == 0) text += "      Z = " + std::string(100, 'Q') + "\n";
    if (i % 7 == 0) text += "C     comment   \n\n";
  }
  const std::string header = "      SUBROUTINE F  \n";
  text += header;
  for (bool fields : {true, false}) {
    SCOPED_TRACE(fields ? "fields" : "no fields");
    std::size_t at = 0;
    std::size_t trimmed = 0;
    for (;;) {
      splitter::LinesToPass lines;
      lines.fields = fields;
      lines.counting = true;
      splitter::lines_to_pass(text.data() + at, text.size() - at, lines);
      if (lines.count == 0) break;
      std::size_t bytes = 0;
      for (std::size_t i = 0; i < lines.count; ++i) {
        bytes += lines.length[i];
        const char* piece_end = text.data() + at + bytes;
        if (lines.kept[i] != lines.length[i] && piece_end[-2] == ' ') ++trimmed;
      }
      EXPECT_EQ(lines.line_ends, static_cast<std::size_t>(std::count(text.begin() + static_cast<std::ptrdiff_t>(at),
                                                                      text.begin() + static_cast<std::ptrdiff_t>(at + bytes), '\n')));
      at += bytes;
    }
    EXPECT_EQ(at, text.size() - header.size());
    EXPECT_EQ(trimmed, fields ? 50u + 29u : 0u);
  }
}
