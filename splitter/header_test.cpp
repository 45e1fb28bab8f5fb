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

  std::memcpy(normalised, source_line, LINE_WIDTH);
  chars::CUTOL(normalised, LINE_WIDTH);
  chars::SPACES(normalised, LINE_WIDTH, 1);

  for (const Keyword& keyword : KEYWORDS) {
    int match = chars::INDEXB(normalised, LINE_WIDTH, keyword.text, keyword.length);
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
