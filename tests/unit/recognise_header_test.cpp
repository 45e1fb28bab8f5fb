// Unit-header recognition: which lines start a unit, and where the name
// begins in the normalised copy.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "line_cases.hpp"

namespace {

using namespace std::string_literals;
using linecases::classify;
using linecases::expect_row;
using linecases::named;
using linecases::not_header;
using linecases::numbered;
using linecases::padded;
using linecases::Row;
using linecases::shown;
using linecases::statement;

TEST(RecogniseHeader, TypicalLines) {
  const std::vector<Row> rows = {
      named(statement("SUBROUTINE FOO(A, B)"), "foo.f"),
      named(statement("subroutine   bar"), "bar.f"),
      named(statement("double precision function dnorm (x)"), "dnorm.f"),
      named(statement("Program Main"), "main.f"),
      numbered(statement("block data"), 3, "z00003.f"),
      named(statement("block data init"), "init.f"),
      // "function " at position 6: the guarded range is empty, the name is empty.
      numbered(statement("call function (x)"), 4, "z00004.f"),
      not_header(statement("end subroutine foo")),
      // The match at position 6 lies before the guarded range.
      named(statement("x = 'subroutine y'"), "y'.f"),
      not_header(statement("print *, 'a subroutine b'")),
      not_header(statement("blockdata init")),
  };
  for (const Row& row : rows) expect_row(row);
}

TEST(RecogniseHeader, NonBlankInColumnsOneToSixRejects) {
  const std::string marks = "cC*1x!\t\r\0\xA0"s;
  for (int column = 1; column <= 6; ++column) {
    for (char mark : marks) {
      std::string line = statement("subroutine foo");
      line[static_cast<std::size_t>(column - 1)] = mark;
      expect_row(not_header(line));
    }
  }
  // The same statement with clean columns is a header, and a tab in column 7
  // is ordinary statement text.
  expect_row(named(statement("subroutine foo"), "foo.f"));
  expect_row(named(statement("\tsubroutine foo"), "foo.f"));
  expect_row(not_header("\tsubroutine foo"));
  expect_row(not_header(""));
  expect_row(not_header(statement("")));
}

TEST(RecogniseHeader, KeywordChoice) {
  const std::vector<Row> rows = {
      // The first keyword of the table found anywhere wins, at its rightmost occurrence.
      named(statement("subroutine function x"), "function.f"),
      named(statement("subroutine a subroutine b"), "b.f"),
      named(statement("program p function f"), "f.f"),
      named(statement("block data d program p"), "p.f"),
      named(statement("function f block data d subroutine s"), "s.f"),
      // The keyword needs its blank; blanks of the source are compressed first.
      not_header(statement("real function(x)")),
      numbered(statement("real function (x)"), 2, "z00002.f"),
      named(statement("real function f(x)"), "f.f"),
      named(statement("real   function    f"), "f.f"),
      named(statement("   SubRoutine    Foo"), "foo.f"),
      named(statement("block   data   init"), "init.f"),
      not_header(statement("subroutinefoo")),
      not_header(statement("subroutine\tfoo")),
      not_header(statement("subroutines x")),
      not_header(statement("programmer x")),
      // The blank padding after the text completes a keyword at the end.
      numbered(statement("x = subroutine"), 5, "z00005.f"),
      numbered(statement("subroutine"), 1, "z00001.f"),
      numbered(statement(std::string(78, 'x') + " program"), 8, "z00008.f"),
  };
  for (const Row& row : rows) expect_row(row);
}

// Positions in the comments are those of the normalised line.
TEST(RecogniseHeader, QuoteGuardCoversPositionsSevenToTheKeyword) {
  const std::vector<Row> rows = {
      named(statement("abcde'subroutine x"), "x.f"),     // ' at 6, keyword at 7
      not_header(statement("abcdef'subroutine x")),      // ' at 7, keyword at 8
      not_header(statement("abcdefg'subroutine x")),     // ' at 8, keyword at 9
      named(statement("'abcde subroutine x"), "x.f"),    // ' at 1, keyword at 8
      named(statement("a ='x' subroutine b"), "b.f"),    // ' at 4 and 6
      not_header(statement("a = 'x' subroutine b")),     // ' at 5 and 7
      // Source column 7, but position 1 once the blanks are compressed.
      named(statement("'          subroutine x"), "x.f"),
      // After the keyword, in the name and beyond it.
      named(statement("abcdefg subroutine x'y"), "x'y.f"),
      named(statement("abcdefg subroutine x 'y'"), "x.f"),
      // Only the apostrophe guards.
      named(statement("abcdefg\"subroutine x"), "x.f"),
      // The rightmost occurrence is guarded.
      not_header(statement("subroutine a 'subroutine b")),
      // A rejected match ends the test: "function " is not tried.
      not_header(statement("function f = 'subroutine x'")),
      // Blanks before the apostrophe count once each after compression.
      not_header(statement("a b c 'subroutine x")),     // ' at 7, keyword at 8
      not_header(statement("a b c d e f'subroutine x")),
      not_header(statement("abcdef'function x")),
      not_header(statement("abcdef'block data x")),
      named(statement("abcde'block  data x"), "x.f"),  // ' at 6, keyword at 7
      named(statement("subroutine a = 'function b'"), "a.f"),
  };
  for (const Row& row : rows) expect_row(row);
}

TEST(RecogniseHeader, EndStatementIsNoHeader) {
  const std::vector<Row> rows = {
      not_header(statement("end subroutine foo")),
      not_header(statement("END SUBROUTINE FOO")),
      not_header(statement("endsubroutine foo")),
      not_header(statement("end function f")),
      not_header(statement("endfunction f")),
      not_header(statement("End Function F")),
      not_header(statement("end program p")),
      not_header(statement("endprogram p")),
      not_header(statement("end block data b")),
      not_header(statement("endblock data b")),
      not_header(statement("end subroutine")),
      not_header(statement("   end   subroutine   foo")),
      // Only exactly "end" or "end " before the keyword closes a unit.
      named(statement("subroutine endit"), "endit.f"),
      named(statement("subroutine end"), "end.f"),
      numbered(statement("x = 1; end subroutine"), 6, "z00006.f"),
      named(statement("send subroutine x"), "x.f"),
      named(statement("ends subroutine x"), "x.f"),
      named(statement("end function subroutine x"), "x.f"),
  };
  for (const Row& row : rows) expect_row(row);
}

TEST(RecogniseHeader, NormalisedCopyIsLoweredAndCompressed) {
  const std::string line = statement("   SUBROUTINE   Foo ( A,\tB )") + "\xC4@[Z" + "   ";
  linecases::Outcome outcome = classify(line, 1);
  ASSERT_TRUE(outcome.is_header);
  EXPECT_EQ(shown(outcome.normalised), shown(padded("subroutine foo ( a,\tb )\xC4@[z", 92)));
}

TEST(RecogniseHeader, NameStartsJustAfterTheKeyword) {
  const struct {
    std::string text;
    int name_start;
  } cases[] = {
      {"subroutine foo", 12},
      {"call function (x)", 15},
      {"x = subroutine", 16},
      {"program p", 9},
      {"a block data b", 14},
      {"abcde'subroutine x", 18},
      {"  a  b  function  f", 14},
  };
  for (const auto& c : cases) {
    linecases::Outcome outcome = classify(statement(c.text), 1);
    EXPECT_TRUE(outcome.is_header) << c.text;
    EXPECT_EQ(outcome.name_start, c.name_start) << c.text;
  }
}

}  // namespace

namespace {

// The keyword that makes the line a header gives the unit's kind, and the
// unit's own name is what its output name is made of.
TEST(RecogniseHeader, KindAndUnitNameOfTheHeader) {
  const struct {
    const char* line;
    splitter::UnitKind kind;
    const char* name;
  } cases[] = {
      {"      SUBROUTINE FOO(A)", splitter::UnitKind::Subroutine, "foo"},
      {"      double precision function dnorm (x)", splitter::UnitKind::Function, "dnorm"},
      {"      Program Main", splitter::UnitKind::Program, "main"},
      {"      BLOCK DATA", splitter::UnitKind::BlockData, ""},
      {"      block data init", splitter::UnitKind::BlockData, "init"},
      {"      call function (x)", splitter::UnitKind::Function, ""},
      {"      recursive subroutine a/b(x)", splitter::UnitKind::Subroutine, "a/b"},
      // The first keyword of the list found anywhere wins.
      {"      subroutine function", splitter::UnitKind::Subroutine, "function"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    std::string line = linecases::padded(c.line, chars::LINE_WIDTH);
    std::string normalised(chars::LINE_WIDTH, '#');
    splitter::HeaderVerdict verdict = splitter::recognise_header(
        line.data(), normalised.data(), chars::LENOCC(line.data(), chars::LINE_WIDTH));
    ASSERT_TRUE(verdict.is_header);
    EXPECT_EQ(verdict.kind, c.kind);
    EXPECT_EQ(splitter::unit_name(normalised.data(), verdict.name_start), c.name);
  }
}

}  // namespace
