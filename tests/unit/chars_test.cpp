// The character routines, at the results the recognition relies on.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "chars.hpp"
#include "text_field.hpp"

namespace {

std::string cutol(std::string s) {
  chars::CUTOL(s.data(), static_cast<int>(s.size()));
  return s;
}

std::string spaces(std::string s) {
  chars::SPACES(s.data(), static_cast<int>(s.size()), 1);
  return s;
}

int indexb(const std::string& field, const std::string& pattern) {
  return chars::INDEXB(field.data(), static_cast<int>(field.size()), pattern.data(),
                       static_cast<int>(pattern.size()));
}

int lenocc(const std::string& s) { return chars::LENOCC(s.data(), static_cast<int>(s.size())); }

TEST(Cutol, LowersOnlyAsciiCapitals) {
  std::string all;
  for (int c = 0; c < 256; ++c) all.push_back(static_cast<char>(c));
  std::string lowered = cutol(all);
  for (int c = 0; c < 256; ++c) {
    int expected = (c >= 'A' && c <= 'Z') ? c + 32 : c;
    EXPECT_EQ(static_cast<unsigned char>(lowered[static_cast<std::size_t>(c)]), expected) << c;
  }
}

TEST(Spaces, CompressesBlanksAndKeepsWidth) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"      SUBROUTINE   FOO  ", "SUBROUTINE FOO          "},
      {"a b", "a b"},
      {"   ", "   "},
      {"", ""},
      {"a\t  \tb  ", "a\t \tb   "},  // tabs are ordinary characters
      {" x", "x "},
      {"abc", "abc"},
  };
  for (const Case& c : cases) EXPECT_EQ(spaces(c.in), c.out) << '"' << c.in << '"';
}

// The one-blank compression against its plain statement, over fields whose
// runs of blanks and non-blanks fall at every offset of a word: the leading
// blanks go, each inner run becomes one blank, the rest is blank.
TEST(Spaces, OneBlankForEveryRunAtEveryOffset) {
  const char bytes[] = {' ', ' ', ' ', 'a', 'Z', '\t', '\0', '\xa0', '('};
  std::uint32_t state = 12345;
  auto next = [&state] {
    state = state * 1103515245u + 12345u;
    return state >> 16;
  };
  for (int round = 0; round < 20000; ++round) {
    std::size_t width = round % 4 == 0 ? 92 : 1 + next() % 40;
    std::string field;
    // Runs rather than single bytes, so that long runs of either kind occur.
    while (field.size() < width) {
      char c = bytes[next() % sizeof bytes];
      std::size_t run = 1 + next() % (next() % 2 ? 3 : 20);
      field.append(run, c);
    }
    field.resize(width);
    std::string expected;
    bool blank_pending = false;
    for (char c : field) {
      if (c == ' ') {
        blank_pending = !expected.empty();
        continue;
      }
      if (blank_pending) expected.push_back(' ');
      blank_pending = false;
      expected.push_back(c);
    }
    expected.resize(width, ' ');
    std::string shown;
    for (char c : field) shown += c == ' ' ? '_' : c;
    ASSERT_EQ(spaces(field), expected) << '"' << shown << '"';
  }
}

TEST(Indexb, FindsRightmostOccurrence) {
  EXPECT_EQ(indexb("subroutine a subroutine b", "subroutine "), 14);
  EXPECT_EQ(indexb("subroutine a", "subroutine "), 1);
  EXPECT_EQ(indexb("xsubroutine", "subroutine "), 0);
  EXPECT_EQ(indexb("aaa", "aa"), 2);
  EXPECT_EQ(indexb("ab", "abc"), 0);   // field shorter than the pattern
  EXPECT_EQ(indexb("", "a"), 0);       // empty field
  EXPECT_EQ(indexb("abc", ""), 0);
  EXPECT_EQ(chars::INDEXB("abc", -1, "a", 1), 0);
}

TEST(Lenocc, PositionOfLastNonBlank) {
  EXPECT_EQ(lenocc("abc   "), 3);
  EXPECT_EQ(lenocc("      "), 0);
  EXPECT_EQ(lenocc(""), 0);
  EXPECT_EQ(lenocc("a\t "), 2);  // a tab is no blank
  EXPECT_EQ(lenocc(std::string("a\0 ", 3)), 2);
}

TEST(Lenocc, EveryLastPositionInLongFields) {
  for (int width : {1, 7, 8, 9, 16, 92, 256}) {
    EXPECT_EQ(lenocc(std::string(static_cast<std::size_t>(width), ' ')), 0) << width;
    for (int last = 1; last <= width; ++last) {
      std::string field(static_cast<std::size_t>(width), ' ');
      field[static_cast<std::size_t>(last - 1)] = static_cast<char>(last % 2 ? 'x' : '\xa0');
      if (last > 1) field[0] = 'y';
      EXPECT_EQ(lenocc(field), last) << width << " " << last;
    }
  }
}

// The driver relies on it: the source name field is blank before the read,
// and a null value leaves it so.
TEST(TextField, StartsAllBlank) {
  chars::TextField<chars::NAME_WIDTH> field;
  EXPECT_EQ(std::string(field.data(), chars::NAME_WIDTH), std::string(chars::NAME_WIDTH, ' '));
}

}  // namespace
