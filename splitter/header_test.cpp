#include "header_test.hpp"

#include <cstring>

#include "chars.hpp"

namespace splitter {
namespace {

struct Keyword {
  const char* text;
  int length;
};

// Tried in this order; the first one found anywhere in the line wins.
constexpr Keyword KEYWORDS[] = {
    {"subroutine ", 11},
    {"function ", 9},
    {"program ", 8},
    {"block data ", 11},
};

constexpr char QUOTE = '\'';
constexpr int GUARD_FIRST = 7;

// "end subroutine foo" and "endfunction f" close a unit; taking them as
// headers would reopen the unit's file and replace its body with one line.
bool closes_a_unit(const char* normalised, int match) {
  int prefix = match - 1;
  if (prefix == 3) return std::memcmp(normalised, "end", 3) == 0;
  if (prefix == 4) return std::memcmp(normalised, "end ", 4) == 0;
  return false;
}

}  // namespace

HeaderVerdict header_test(const char* source_line, char* normalised) {
  using chars::LINE_WIDTH;
  if (std::memcmp(source_line, "      ", 6) != 0) return {};

  // Every keyword holds an "o", and lower-casing makes an "o" only of "O":
  // a line without either cannot match, and is spared the normalisation.
  int raw_length = chars::LENOCC(source_line, LINE_WIDTH);
  if (raw_length <= 6) return {};
  std::size_t statement_length = static_cast<std::size_t>(raw_length - 6);
  if (std::memchr(source_line + 6, 'o', statement_length) == nullptr &&
      std::memchr(source_line + 6, 'O', statement_length) == nullptr)
    return {};

  std::memcpy(normalised, source_line, LINE_WIDTH);
  chars::CUTOL(normalised, raw_length);  // the blanks after the text stay as they are
  chars::SPACES(normalised, LINE_WIDTH, 1);

  // Every keyword holds a letter and ends with a blank, so no occurrence can
  // end beyond the first blank after the text: searching up to there finds
  // exactly what a search of the whole line finds.
  int text_length = chars::LENOCC(normalised, LINE_WIDTH);
  int searched = text_length < LINE_WIDTH ? text_length + 1 : LINE_WIDTH;
  for (const Keyword& keyword : KEYWORDS) {
    int match = chars::INDEXB(normalised, searched, keyword.text, keyword.length);
    if (match == 0) continue;
    if (match >= GUARD_FIRST &&
        std::memchr(normalised + GUARD_FIRST - 1, QUOTE,
                    static_cast<std::size_t>(match - GUARD_FIRST + 1)) != nullptr)
      return {};
    if (closes_a_unit(normalised, match)) return {};
    return {true, match + keyword.length};
  }
  return {};
}

}  // namespace splitter
