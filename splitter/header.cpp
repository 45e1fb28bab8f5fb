#include "header.hpp"

#include <bit>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

#if defined(__SSE2__)
// The same two looks, sixteen bytes at a time: whether the statement holds
// an "o", then which of its blanks follow a keyword's last letter ("e", "n",
// "m" or "a" in either case); only those blanks are looked at closely. The
// statement is looked at in a copy with the byte before it and NUL padding
// after it, neither a blank nor a letter, so no load reads past the line.
bool may_be_header_statement(const char* text, std::size_t length) {
  alignas(16) char copy[16 + chars::LINE_WIDTH + 16];
  char* start = copy + 16;
  std::memcpy(start - 1, text - 1, length + 1);
  std::memset(start + length, 0, 16);
  const __m128i fold = _mm_set1_epi8(0x20);
  auto chunk_at = [&](std::size_t at) { return _mm_load_si128(reinterpret_cast<const __m128i*>(start + at)); };
  __m128i o_seen = _mm_setzero_si128();
  for (std::size_t at = 0; at < length; at += 16)
    o_seen = _mm_or_si128(o_seen, _mm_cmpeq_epi8(_mm_or_si128(chunk_at(at), fold), _mm_set1_epi8('o')));
  if (_mm_movemask_epi8(o_seen) == 0 || length < 3) return false;
  if (ends_like_a_keyword(text + length - 3)) return true;
  for (std::size_t at = 0; at < length; at += 16) {
    __m128i before = _mm_or_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(start + at - 1)), fold);
    __m128i last = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(before, _mm_set1_epi8('e')),
                                             _mm_cmpeq_epi8(before, _mm_set1_epi8('n'))),
                                _mm_or_si128(_mm_cmpeq_epi8(before, _mm_set1_epi8('m')),
                                             _mm_cmpeq_epi8(before, _mm_set1_epi8('a'))));
    auto marks = static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi8(chunk_at(at), fold), last)));
    for (; marks != 0; marks &= marks - 1) {
      std::size_t place = at + static_cast<std::size_t>(std::countr_zero(marks));
      if (place >= 3 && ends_like_a_keyword(text + place - 3)) return true;
    }
  }
  return false;
}
#endif

}  // namespace

bool may_be_header(const char* line, int raw_length) {
  if (raw_length <= 6) return false;
  if (std::memcmp(line, "      ", 6) != 0) return false;
  std::size_t statement_length = static_cast<std::size_t>(raw_length - 6);
#if defined(__SSE2__)
  if (statement_length <= static_cast<std::size_t>(chars::LINE_WIDTH))
    return may_be_header_statement(line + 6, statement_length);
#endif
  // Every keyword holds an "o" and lower-casing makes one only of "O": a
  // first, cheap way to spare most statements the closer look below.
  if (std::memchr(line + 6, 'o', statement_length) == nullptr &&
      std::memchr(line + 6, 'O', statement_length) == nullptr)
    return false;
  return may_hold_keyword(line + 6, line + raw_length);
}

HeaderVerdict recognise_header(const char* source_line, char* normalised, int raw_length) {
  using chars::LINE_WIDTH;
  if (!may_be_header(source_line, raw_length)) return {};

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
