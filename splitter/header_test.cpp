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

unsigned char lower(char c) {
  unsigned char u = static_cast<unsigned char>(c);
  return (u >= 'A' && u <= 'Z') ? static_cast<unsigned char>(u + 32) : u;
}

bool ends_like_a_keyword(const char* last_three) {
  unsigned char a = lower(last_three[0]), b = lower(last_three[1]), c = lower(last_three[2]);
  return (a == 'i' && b == 'n' && c == 'e') ||  // subroutine
         (a == 'i' && b == 'o' && c == 'n') ||  // function
         (a == 'r' && b == 'a' && c == 'm') ||  // program
         (a == 'a' && b == 't' && c == 'a');    // block data
}

// Lower-casing and blank compression leave every run of non-blanks as it is,
// and every keyword ends with a blank. So a keyword can be found only where
// the text has one keyword's last three letters just before a blank or at its
// end; a line without such a place is spared the normalisation.
bool may_hold_keyword(const char* text, const char* text_end) {
  if (text_end - text < 3) return false;
  for (const char* word_end = text + 3; word_end <= text_end; ++word_end) {
    if (word_end != text_end && *word_end != ' ') continue;
    if (ends_like_a_keyword(word_end - 3)) return true;
  }
  return false;
}

}  // namespace

HeaderVerdict header_test(const char* source_line, char* normalised) {
  using chars::LINE_WIDTH;
  if (std::memcmp(source_line, "      ", 6) != 0) return {};

  int raw_length = chars::LENOCC(source_line, LINE_WIDTH);
  if (raw_length <= 6 || !may_hold_keyword(source_line + 6, source_line + raw_length)) return {};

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
