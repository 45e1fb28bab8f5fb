/*
 * Checks the one-line listing of a unit: five fields, separated by tabs and closed by a line end.
 * The escaping of a single field is tested alone, on control bytes, backslashes and bytes that
 * must stay as they are. Whole lines are then put together from the pieces given to a callback and
 * compared byte for byte, up to the widest names and numbers and to a source name far longer than
 * one name field.
 */
#include "unit_listing.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace splitter {
namespace {

std::string escaped(const std::string& field) {
  // The extra byte keeps the vector from being empty, so data() points at real storage even when
  // an empty field needs no room.
  std::vector<char> out(escaped_room(field.size()) + 1);
  return std::string(out.data(), escape_listing_field(field, out.data()));
}

// The line as its pieces make it up; every piece within the room.
std::string line_of(const ListedUnit& unit) {
  std::string line;
  // The lambda captures nothing, so the string travels through the context pointer; pieces must
  // arrive in order, since they are only appended.
  put_listing_line(
      unit,
      [](void* context, const char* text, std::size_t length) {
        EXPECT_LE(length, LISTING_PIECE_ROOM);
        static_cast<std::string*>(context)->append(text, length);
      },
      &line);
  return line;
}

TEST(UnitListing, FieldEscapes) {
  const struct {
    std::string field, shown;
  } cases[] = {
      {"dgemm.f", "dgemm.f"},
      {"a\tb.f", "a\\tb.f"},
      {"a\nb", "a\\nb"},
      {"c\\d.f", "c\\\\d.f"},
      {"\x1b]0;t\x07", "\\033]0;t\\007"},
      {std::string("n\0l", 3), "n\\000l"},
      {"\x7f\x1f\r", "\\177\\037\\015"},
      {" ~\x80\xff", " ~\x80\xff"},  // blanks, the printable and the bytes from 0x80 stay
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(escaped(c.field), c.shown) << c.shown;
}

TEST(UnitListing, FiveFieldsInOrder) {
  EXPECT_EQ(line_of({"dgemm.f", UnitKind::Subroutine, 1381, 1764, "lapack-d.f"}),
            "dgemm.f\tsubroutine\t1381\t1764\tlapack-d.f\n");
  EXPECT_EQ(line_of({"z00006.f", UnitKind::BlockData, 39, 43, "-"}), "z00006.f\tblock data\t39\t43\t-\n");
  EXPECT_EQ(line_of({"a\tb.f", UnitKind::Function, 1, 18446744073709551615u, "s\\rc"}),
            "a\\tb.f\tfunction\t1\t18446744073709551615\ts\\\\rc\n");
  const struct {
    UnitKind kind;
    const char* text;
  } kinds[] = {{UnitKind::Subroutine, "subroutine"}, {UnitKind::Function, "function"},
               {UnitKind::Program, "program"},       {UnitKind::BlockData, "block data"},
               {UnitKind::Module, "module"},         {UnitKind::Submodule, "submodule"},
               {UnitKind::Main, "main"}};
  for (const auto& k : kinds)
    EXPECT_EQ(line_of({"u.f", k.kind, 7, 9, "s.f"}), std::string("u.f\t") + k.text + "\t7\t9\ts.f\n");
}

TEST(UnitListing, LongestNamesFitTheRoom) {
  // The byte 0x01 is shown as \001, four characters for one, so both names take up their full
  // room.
  const std::string controls(chars::NAME_WIDTH, '\x01');
  std::string line = line_of({controls, UnitKind::BlockData, 18446744073709551615u, 18446744073709551615u, controls});
  // Beside the two names stand the kind, the four tabs and the line end, and twice the 20 digits
  // of 18446744073709551615.
  EXPECT_EQ(line.size(), 2 * escaped_room(chars::NAME_WIDTH) + std::string("\tblock data\t\t\t\n").size() + 2 * 20);
}

// A source named by a path of thousands of bytes, escaped or not, is
// listed whole.
TEST(UnitListing, SourceNamesOfAnyLengthAreListedWhole) {
  // The letter stays one byte and the tab becomes two, so the shown source takes 9000 or 18000
  // bytes.
  for (char c : {'d', '\t'}) {
    const std::string source(9000, c);
    const std::string shown = c == 'd' ? source : [&] {
      std::string s;
      for (std::size_t i = 0; i < source.size(); ++i) s += "\\t";
      return s;
    }();
    EXPECT_EQ(line_of({"s.f", UnitKind::Subroutine, 1, 2, source}), "s.f\tsubroutine\t1\t2\t" + shown + "\n");
  }
}

}  // namespace
}  // namespace splitter
