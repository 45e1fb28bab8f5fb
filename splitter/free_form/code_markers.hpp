#pragma once
// The code markers: the bytes that matter in a stretch of statement text the
// scanner need not keep: quotes, `!`, `&`, `;`, the line feed, and, when a
// group's depth is being counted, parentheses. Sixteen bytes at a time where
// SSE2 is there (every x86-64), a byte at a time elsewhere and for the tail.

#include <cstddef>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace splitter::free_form {

inline bool is_blank(char c) { return c == ' ' || c == '\t'; }

// Before a line's first character a form feed (a page break) is a blank
// too, as compilers take it.
inline bool is_line_start_blank(char c) { return is_blank(c) || c == '\f'; }

// Whether `p` holds a carriage return that is part of its line's end: one
// right before the line feed.
inline bool cr_before_line_feed(const char* p, const char* end) {
  return *p == '\r' && p + 1 != end && p[1] == '\n';
}

inline bool is_code_marker(char c, bool parentheses) {
  switch (c) {
    case '\'':
    case '"':
    case '!':
    case '&':
    case ';':
    case '\n':
      return true;
    case '(':
    case ')':
      return parentheses;
    default:
      return false;
  }
}

inline const char* next_code_marker(const char* p, const char* end, bool parentheses) {
#if defined(__SSE2__)
  // `!` `"` `&` `'` lie in 0x21 to 0x27 and the parentheses right after, so
  // a range takes them all at once; the few other bytes in the range (`#`
  // `$` `%`, and the parentheses when they do not count) are sorted out one
  // by one.
  const __m128i below = _mm_set1_epi8(0x20);
  const __m128i above = _mm_set1_epi8(parentheses ? 0x2A : 0x28);
  const __m128i semicolon = _mm_set1_epi8(';');
  const __m128i line_feed = _mm_set1_epi8('\n');
  while (end - p >= 16) {
    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    __m128i hits = _mm_and_si128(_mm_cmpgt_epi8(v, below), _mm_cmplt_epi8(v, above));
    hits = _mm_or_si128(hits, _mm_or_si128(_mm_cmpeq_epi8(v, semicolon), _mm_cmpeq_epi8(v, line_feed)));
    for (unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(hits)); mask != 0; mask &= mask - 1) {
      const char* at = p + __builtin_ctz(mask);
      if (is_code_marker(*at, parentheses)) return at;
    }
    p += 16;
  }
#endif
  while (p != end && !is_code_marker(*p, parentheses)) ++p;
  return p;
}

// The first byte that is not a blank, or `end`.
inline const char* skip_blanks(const char* p, const char* end) {
#if defined(__SSE2__)
  const __m128i space = _mm_set1_epi8(' ');
  const __m128i tab = _mm_set1_epi8('\t');
  while (end - p >= 16) {
    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    unsigned blanks =
        static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(v, space), _mm_cmpeq_epi8(v, tab))));
    if (blanks != 0xFFFFu) return p + __builtin_ctz(~blanks);
    p += 16;
  }
#endif
  while (p != end && is_blank(*p)) ++p;
  return p;
}

// The next line feed, or `end`. Inline rather than memchr(): most lines are
// short, and a call costs more than the search.
inline const char* next_line_feed(const char* p, const char* end) {
#if defined(__SSE2__)
  const __m128i line_feed = _mm_set1_epi8('\n');
  while (end - p >= 16) {
    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, line_feed)));
    if (mask != 0) return p + __builtin_ctz(mask);
    p += 16;
  }
#endif
  while (p != end && *p != '\n') ++p;
  return p;
}

// Inside a character context: the next closing-quote candidate, `&`, CR or
// line feed, or `end`.
inline const char* next_character_context_byte(const char* p, const char* end, char quote) {
#if defined(__SSE2__)
  const __m128i closing = _mm_set1_epi8(quote);
  const __m128i ampersand = _mm_set1_epi8('&');
  const __m128i carriage_return = _mm_set1_epi8('\r');
  const __m128i line_feed = _mm_set1_epi8('\n');
  while (end - p >= 16) {
    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    __m128i hits = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, closing), _mm_cmpeq_epi8(v, ampersand)),
                                _mm_or_si128(_mm_cmpeq_epi8(v, carriage_return), _mm_cmpeq_epi8(v, line_feed)));
    unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(hits));
    if (mask != 0) return p + __builtin_ctz(mask);
    p += 16;
  }
#endif
  while (p != end && *p != quote && *p != '&' && *p != '\r' && *p != '\n') ++p;
  return p;
}

// How long the run of letters, digits and underscores at `p` is (p holds
// one); its first 16 bytes, letters folded to lower case, go to `folded`
// (which has room for 16, of which only the run's own are meaningful).
inline std::size_t name_run(const char* p, const char* end, char* folded, const bool (&name)[256],
                            const char (&fold)[256]) {
  std::size_t length = 0;
#if defined(__SSE2__)
  if (end - p >= 16) {
    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    __m128i lower = _mm_or_si128(v, _mm_set1_epi8(0x20));
    __m128i letter = _mm_and_si128(_mm_cmpgt_epi8(lower, _mm_set1_epi8('a' - 1)),
                                   _mm_cmplt_epi8(lower, _mm_set1_epi8('z' + 1)));
    __m128i digit =
        _mm_and_si128(_mm_cmpgt_epi8(v, _mm_set1_epi8('0' - 1)), _mm_cmplt_epi8(v, _mm_set1_epi8('9' + 1)));
    __m128i in_name = _mm_or_si128(_mm_or_si128(letter, digit), _mm_cmpeq_epi8(v, _mm_set1_epi8('_')));
    __m128i upper =
        _mm_and_si128(_mm_cmpgt_epi8(v, _mm_set1_epi8('A' - 1)), _mm_cmplt_epi8(v, _mm_set1_epi8('Z' + 1)));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(folded), _mm_add_epi8(v, _mm_and_si128(upper, _mm_set1_epi8(0x20))));
    unsigned outside = ~static_cast<unsigned>(_mm_movemask_epi8(in_name)) & 0xFFFFu;
    if (outside != 0) return static_cast<std::size_t>(__builtin_ctz(outside));
    length = 16;
    p += 16;
    while (p != end && name[static_cast<unsigned char>(*p)]) {
      ++p;
      ++length;
    }
    return length;
  }
#endif
  do {
    if (length < 16) folded[length] = fold[static_cast<unsigned char>(*p)];
    ++length;
    ++p;
  } while (p != end && name[static_cast<unsigned char>(*p)]);
  return length;
}

}  // namespace splitter::free_form
