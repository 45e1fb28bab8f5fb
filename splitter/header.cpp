#include "header.hpp"

#include <bit>
#include <cstdint>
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

// Setting bit 5 turns "I" into "i" and leaves "i" alone, and no other byte
// becomes one of the letters compared here, so the test ignores case exactly.
inline bool ends_like_a_keyword(const char* last_three) {
  auto byte = [&](int i) { return static_cast<std::uint32_t>(static_cast<unsigned char>(last_three[i])); };
  std::uint32_t letters = (byte(0) | byte(1) << 8 | byte(2) << 16) | 0x202020u;
  auto pack = [](char a, char b, char c) {
    return static_cast<std::uint32_t>(a) | static_cast<std::uint32_t>(b) << 8 | static_cast<std::uint32_t>(c) << 16;
  };
  return letters == pack('i', 'n', 'e') ||  // subroutine
         letters == pack('i', 'o', 'n') ||  // function
         letters == pack('r', 'a', 'm') ||  // program
         letters == pack('a', 't', 'a');    // block data
}

// Lower-casing and blank compression leave every run of non-blanks as it is,
// and every keyword ends with a blank. So a keyword can be found only where
// the text has one keyword's last three letters just before a blank or at its
// end; a line without such a place is spared the normalisation.
bool may_hold_keyword(const char* text, const char* text_end) {
  std::size_t length = static_cast<std::size_t>(text_end - text);
  if (length < 3) return false;
  if (ends_like_a_keyword(text_end - 3)) return true;
  auto blank_ends_keyword = [&](std::size_t at) {
    return at >= 3 && text[at] == ' ' && ends_like_a_keyword(text + at - 3);
  };
  std::size_t at = 0;
  if constexpr (std::endian::native == std::endian::little) {
    // Eight bytes at a time: a blank becomes a zero byte, whose high bit the
    // subtraction sets. A borrow may also mark the byte after a blank, so each
    // mark is checked; no blank goes unmarked.
    constexpr std::uint64_t ONES = 0x0101010101010101ull;
    constexpr std::uint64_t HIGH_BITS = 0x8080808080808080ull;
    constexpr std::uint64_t BLANKS = 0x2020202020202020ull;
    for (; at + 8 <= length; at += 8) {
      std::uint64_t word;
      std::memcpy(&word, text + at, 8);
      std::uint64_t zeroed = word ^ BLANKS;
      for (std::uint64_t marks = (zeroed - ONES) & ~zeroed & HIGH_BITS; marks != 0; marks &= marks - 1)
        if (blank_ends_keyword(at + static_cast<std::size_t>(std::countr_zero(marks)) / 8)) return true;
    }
  }
  for (; at < length; ++at)
    if (blank_ends_keyword(at)) return true;
  return false;
}

}  // namespace

HeaderVerdict recognise_header(const char* source_line, char* normalised, int raw_length) {
  using chars::LINE_WIDTH;
  if (std::memcmp(source_line, "      ", 6) != 0) return {};
  if (raw_length <= 6) return {};
  // Every keyword holds an "o" and lower-casing makes one only of "O": a
  // first, cheap way to spare most statements the closer look below.
  std::size_t statement_length = static_cast<std::size_t>(raw_length - 6);
  if (std::memchr(source_line + 6, 'o', statement_length) == nullptr &&
      std::memchr(source_line + 6, 'O', statement_length) == nullptr)
    return {};
  if (!may_hold_keyword(source_line + 6, source_line + raw_length)) return {};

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
