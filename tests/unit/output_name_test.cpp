// Output naming: what a header's name keeps, when the unit gets its numbered
// name instead, and how far a name can reach.

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "line_cases.hpp"

namespace {

using namespace std::string_literals;
using linecases::expect_row;
using linecases::named;
using linecases::numbered;
using linecases::Row;
using linecases::statement;

// n distinct-looking name characters, so a shifted or truncated copy shows.
std::string long_name(std::size_t n) {
  const std::string pool = "abcdefghijklmnopqrstuvwxyz0123456789_$";
  std::string name;
  for (std::size_t i = 0; i < n; ++i) name.push_back(pool[i % pool.size()]);
  return name;
}

TEST(OutputName, KeepsEveryByteUpToBlankOrParenthesis) {
  const std::vector<Row> rows = {
      named(statement("subroutine foo(a)"), "foo.f"),
      named(statement("subroutine foo bar"), "foo.f"),
      named(statement("subroutine x1_$*='),"), "x1_$*='),.f"),
      named(statement("subroutine a)b(c"), "a)b.f"),
      named(statement("subroutine 12345"), "12345.f"),
      named(statement("subroutine a\\b"), "a\\b.f"),
      named(statement("subroutine a\tb"), "a\tb.f"),
      named(statement("subroutine foo\r"), "foo\r.f"),
      named(statement("SUBROUTINE AZ@[`{"), "az@[`{.f"),
      named(statement("SUBROUTINE ABCXYZ"), "abcxyz.f"),
      named(statement("SUBROUTINE \xC4\xD6" "X\xFF"), "\xC4\xD6x\xFF.f"),
      numbered(statement("subroutine (a)"), 7, "z00007.f"),
  };
  for (const Row& row : rows) expect_row(row);
}

TEST(OutputName, SlashOrNulGivesTheNumberedName) {
  const std::vector<Row> rows = {
      numbered(statement("subroutine a/b"), 2, "z00002.f"),
      numbered(statement("subroutine ../x"), 3, "z00003.f"),
      numbered(statement("subroutine /"), 4, "z00004.f"),
      numbered(statement("subroutine a\0b"s), 5, "z00005.f"),
      numbered(statement("subroutine \0"s), 6, "z00006.f"),
      // Nothing of the longer rejected name may remain behind the number.
      numbered(statement("subroutine abcdefghijklmnop/q(x)"), 9, "z00009.f"),
  };
  for (const Row& row : rows) expect_row(row);
}

TEST(OutputName, NumberedNameShowsTheUnitCount) {
  const std::int32_t largest = std::numeric_limits<std::int32_t>::max();
  const std::vector<Row> rows = {
      numbered(statement("block data"), 1, "z00001.f"),
      numbered(statement("block data"), 42, "z00042.f"),
      numbered(statement("block data"), 99999, "z99999.f"),
      numbered(statement("block data"), 100000, "z*****.f"),
      numbered(statement("block data"), 123456, "z*****.f"),
      numbered(statement("block data"), largest, "z*****.f"),
      named(statement("block data init"), "init.f", 100000),
  };
  for (const Row& row : rows) expect_row(row);
}

// The count numbers every header, named or not, so the numbers have gaps.
TEST(OutputName, NumbersFollowTheCountOfAllHeaders) {
  // Six headers in a row, as the driver counts them.
  const std::vector<Row> rows = {
      named(statement("subroutine a"), "a.f", 1),
      numbered(statement("block data"), 2, "z00002.f"),
      named(statement("function b"), "b.f", 3),
      named(statement("function c"), "c.f", 4),
      numbered(statement("program"), 5, "z00005.f"),
      numbered(statement("subroutine (x)"), 6, "z00006.f"),
  };
  for (const Row& row : rows) expect_row(row);
}

TEST(OutputName, NameReachesTheRightEdgeOfTheLine) {
  // The name ends in column 92, the last one delivered.
  const std::string plain = long_name(92 - 6 - 11);
  expect_row(named(statement("subroutine " + plain), plain + ".f"));
  const std::string compressed = long_name(92 - 6 - 15);
  expect_row(named(statement("x   function   " + compressed), compressed + ".f"));
  // The shortest keyword right at column 7 gives the longest name: 78
  // characters, 80 with the extension.
  const std::string longest = long_name(92 - 6 - 8);
  ASSERT_EQ(statement("program " + longest).size(), 92u);
  expect_row(named(statement("program " + longest), longest + ".f"));
  EXPECT_EQ((longest + ".f").size(), 80u);
}

}  // namespace
