// The plain lines: a line at a time, the reference and the path for the ends
// of pieces and for machines without AVX2; and, where AVX2 is there, 64
// bytes at a time off the masks of the bytes' classes.

#include "plain_lines.hpp"

#include <cstring>

#include "code_markers.hpp"
#include "line_masks.hpp"
#include "statement_text.hpp"

namespace splitter::free_form {
namespace {

// A statement is ordinary once the kept text meets a word no form has
// there; the bytes up to that word must be ones the text would take without
// keeping anything, and none after it may end the statement, open a
// character context or a comment, or continue the line.
//
// The words part: where the rest of the line begins once that word is met,
// or nullptr.
const char* ordinary_words(const char* p, const char* end) {
  char word[StatementText::WORD_KEPT];
  bool after_keyword = false;
  for (;;) {
    // A word where one can stand: ordinary unless some form has it here.
    std::size_t length = name_run(p, end, word, BYTE_TABLES.name, BYTE_TABLES.folded);
    p += length;
    if (p == end || *p == '&' || length > StatementText::WORD_KEPT || (word[0] >= '0' && word[0] <= '9'))
      return nullptr;
    StatementText::WordClass kind = StatementText::class_of(word, length);
    if (kind == StatementText::OTHER) return p;
    // After a word that takes a name anything may follow, and the group
    // after `result` is kept.
    if (kind == StatementText::TAKES_NAME || after_keyword || (length == 6 && std::memcmp(word, "result", 6) == 0))
      return nullptr;
    after_keyword = true;
    p = skip_blanks(p, end);
    if (p == end) return nullptr;
    if (*p == '(') {
      // A group whose inside is not kept: only its depth matters.
      std::size_t depth = 1;
      ++p;
      while (depth != 0) {
        p = next_code_marker(p, end, true);
        if (p == end) return nullptr;
        if (*p == '(')
          ++depth;
        else if (*p == ')')
          --depth;
        else
          return nullptr;
        ++p;
      }
      p = skip_blanks(p, end);
      if (p == end) return nullptr;
    }
    if (StatementText::is_source_name_byte(*p)) continue;
    // Any other byte outside a group but `*` makes the statement ordinary.
    if (*p == '*' || *p == '(' || *p == '\r' || is_code_marker(*p, false)) return nullptr;
    return p;
  }
}

// After an `&` of an ordinary statement, at `p`: where the statement
// resumes when the `&` continues it (it is the last thing on its line but
// blanks and a comment), past the comment and blank lines after it and past
// the first `&` of the line it resumes on; the line feeds passed are added
// to `joined`. nullptr when the `&` continues nothing, a directive line or
// one that begins with a page break comes first, or the piece ends first.
const char* resumption(const char* p, const char* end, std::uint64_t& joined) {
  p = skip_blanks(p, end);
  if (p == end) return nullptr;
  if (*p == '!')
    p = next_line_feed(p + 1, end);
  else if (cr_before_line_feed(p, end))
    ++p;
  if (p == end || *p != '\n') return nullptr;
  for (;;) {
    ++joined;
    const char* q = skip_blanks(p + 1, end);
    if (q == end) return nullptr;
    switch (*q) {
      case '!':
        p = next_line_feed(q + 1, end);
        if (p == end) return nullptr;
        continue;
      case '\n':
        p = q;
        continue;
      case '\r':
        if (q + 1 == end) return nullptr;
        if (!cr_before_line_feed(q, end)) return q;
        p = q + 1;
        continue;
      case '#':
      case '\f':
        // A directive, and a page break before a line's first character,
        // which is a blank there: the byte path reads them.
        return nullptr;
      case '&':
        return q + 1;
      default:
        return q;
    }
  }
}

// The rest of the statement from `p`: the line feed it ends at, the line
// feeds before it that continuation passed added to `joined`; or nullptr.
inline const char* ordinary_rest_here(const char* p, const char* end, std::uint64_t& joined) {
  for (;;) {
    p = next_code_marker(p, end, false);
    if (p == end) return nullptr;
    switch (*p) {
      case '\n':
        return p;
      case '!':
        // The rest of the line is a comment.
        p = next_line_feed(p + 1, end);
        return p != end ? p : nullptr;
      case '\'':
      case '"': {
        // A character constant that closes on this line, with no `&` in
        // it that could continue it.
        char quote = *p++;
        for (;;) {
          p = next_character_context_byte(p, end, quote);
          if (p == end || *p != quote || ++p == end) return nullptr;
          if (*p != quote) break;
          ++p;
        }
        continue;
      }
      case '&':
        p = resumption(p + 1, end, joined);
        if (p == nullptr) return nullptr;
        continue;
      default:
        return nullptr;
    }
  }
}

// Where the ordinary statement that a code line at `p` (its first byte that
// is no blank) begins ends, if no line of it is anything else: the line feed
// of its last line, the line feeds before it added to `joined`; nullptr
// when the statement may be anything else or runs past `end`.
inline const char* ordinary_statement_here(const char* p, const char* end, std::uint64_t& joined) {
  p = ordinary_words(p, end);
  return p != nullptr ? ordinary_rest_here(p, end, joined) : nullptr;
}

// The plain line or lines at `line` (a line start, or within its leading
// blanks): a comment or blank line, or a whole ordinary statement. Returns
// the start of the line after them, their count added to `lines`; or
// nullptr when the line is no plain one or runs past the piece (`in_comment`
// set for a comment line).
const char* plain_line(const char* line, const char* end, std::uint64_t& lines, bool& in_comment) {
  const char* q = line;
  if (q != end && is_blank(*q)) q = skip_blanks(q + 1, end);
  if (q == end) return nullptr;
  const char* lf;
  std::uint64_t joined = 0;
  if (*q == '!') {
    lf = next_line_feed(q + 1, end);
    if (lf == end) {
      in_comment = true;
      return nullptr;
    }
  } else if (*q == '\n') {
    lf = q;
  } else if (cr_before_line_feed(q, end)) {
    // A blank line that ends in CR LF.
    lf = q + 1;
  } else if (StatementText::is_source_name_byte(*q)) {
    lf = ordinary_statement_here(q, end, joined);
    if (lf == nullptr) return nullptr;
  } else {
    return nullptr;
  }
  lines += joined + 1;
  return lf + 1;
}

// The lines one at a time to the end of the piece.
[[gnu::noinline]] PlainLines plain_lines_one_by_one(PlainLines taken, const char* end) {
  for (;;) {
    const char* next = plain_line(taken.line, end, taken.lines, taken.in_comment);
    if (next == nullptr) return taken;
    taken.line = next;
  }
}

#if defined(UNITSPLIT_WIDE_CLASSIFY)

// The same out of line, for the masked path, where they are the rare case:
// inlined, they would crowd its registers.
[[gnu::noinline]] const char* ordinary_rest(const char* p, const char* end, std::uint64_t& joined) {
  return ordinary_rest_here(p, end, joined);
}
[[gnu::noinline]] const char* ordinary_statement(const char* p, const char* end, std::uint64_t& joined) {
  return ordinary_statement_here(p, end, joined);
}

// What a word of `length` bytes at `word` is, and whether it is `result`,
// where fewer than 16 bytes are left from it: its bytes are copied first.
[[gnu::noinline]] StatementText::WordClass keyword_near_end(const char* word, const char* end, std::size_t length,
                                                           bool* result) {
  char folded[StatementText::WORD_KEPT];
  name_run(word, end, folded, BYTE_TABLES.name, BYTE_TABLES.folded);
  return StatementText::source_keyword_class(folded, length, result);
}

// ordinary_rest() from the first of the `markers` (bits from the 64 bytes
// from `q` on) on, and on with the markers of the 64 bytes after them, or
// after a continuation, where the piece holds them; else ordinary_rest()
// reads on from the last place outside a character constant. A `;`
// outside one goes to it too.
UNITSPLIT_WIDE_TARGET __attribute__((noinline)) const char* ordinary_rest_in(const char* q, const char* end,
                                                                             std::uint64_t markers,
                                                                             std::uint64_t& joined) {
  // Reading goes on from `from`, past `q`, with the masks of the 64 bytes
  // there.
  auto read_on = [&](const char* from) {
    if (from == q || end - from < static_cast<std::ptrdiff_t>(BLOCK)) return false;
    q = from;
    markers = WideMasks::words(from).markers;
    return true;
  };
  for (;;) {
    if (markers == 0) {
      if (read_on(q + BLOCK)) continue;
      return ordinary_rest(q + BLOCK, end, joined);
    }
    auto at = static_cast<std::size_t>(__builtin_ctzll(markers));
    markers &= markers - 1;
    const char c = q[at];
    switch (c) {
      case '\n':
        return q + at;
      case '\r':
        continue;
      case '!':
        // The rest of the line is a comment.
        for (;;) {
          if (markers == 0) {
            const char* lf = next_line_feed(q + BLOCK, end);
            return lf != end ? lf : nullptr;
          }
          at = static_cast<std::size_t>(__builtin_ctzll(markers));
          markers &= markers - 1;
          if (q[at] == '\n') return q + at;
        }
      case '\'':
      case '"': {
        // A character constant that closes on this line, with no `&` in
        // it that could continue it; other markers in it stand for
        // themselves.
        const std::size_t open = at;
        for (;;) {
          if (markers == 0) {
            if (read_on(q + open)) break;
            return ordinary_rest(q + open, end, joined);
          }
          at = static_cast<std::size_t>(__builtin_ctzll(markers));
          markers &= markers - 1;
          const char d = q[at];
          if (d == c) {
            if (at + 1 >= BLOCK) {
              if (read_on(q + open)) break;
              return ordinary_rest(q + open, end, joined);
            }
            if (q[at + 1] != c) break;
            // A doubled quote stands for itself.
            markers &= ~(std::uint64_t{1} << (at + 1));
          } else if (d == '&' || d == '\r' || d == '\n') {
            return nullptr;
          }
        }
        continue;
      }
      case '&': {
        const char* resumed = resumption(q + at + 1, end, joined);
        if (resumed == nullptr) return nullptr;
        if (read_on(resumed)) continue;
        return ordinary_rest(resumed, end, joined);
      }
      default:
        return nullptr;
    }
  }
}

// The first byte from `at` on, in the 64 from `q` on, that is no blank
// (BLOCK when there is none): blanks between words are few.
inline std::size_t blanks_from(const char* q, std::size_t at) {
  while (at < BLOCK && is_blank(q[at])) ++at;
  return at;
}

// ordinary_statement() read off the masks of the 64 bytes from `q` on.
// Where its words or groups run past them, ordinary_statement() reads the
// line again; where its rest does, or goes on to other lines,
// ordinary_rest() reads on.
[[gnu::always_inline]] inline const char* ordinary_line_in(const char* q, const char* end, const WordMasks& w,
                                                          std::uint64_t& joined) {
  std::size_t at = 0;
  bool after_keyword = false;
  for (;;) {
    // A word where one can stand: ordinary unless some form has it here.
    const std::uint64_t outside = ~w.names >> at;
    if (outside == 0) return ordinary_statement(q, end, joined);
    const auto length = static_cast<std::size_t>(__builtin_ctzll(outside));
    const char* word = q + at;
    at += length;
    if (q[at] == '&' || length > StatementText::WORD_KEPT || (word[0] >= '0' && word[0] <= '9')) return nullptr;
    if (!StatementText::may_be_keyword(StatementText::folded(word[0]),
                                       StatementText::folded(word[length <= StatementText::WORD_KEPT ? length - 1 : 0]),
                                       length))
      break;
    bool result = false;
    StatementText::WordClass kind = end - word >= 16 ? StatementText::source_keyword_class(word, length, &result)
                                                      : keyword_near_end(word, end, length, &result);
    if (kind == StatementText::OTHER) break;
    // After a word that takes a name anything may follow, and the group
    // after `result` is kept.
    if (kind == StatementText::TAKES_NAME || after_keyword || result) return nullptr;
    after_keyword = true;
    at = blanks_from(q, at);
    if (at >= BLOCK) return ordinary_statement(q, end, joined);
    if (q[at] == '(') {
      // A group whose inside is not kept: only its depth matters.
      const std::uint64_t group_marks = w.parentheses | w.markers;
      std::size_t depth = 1;
      do {
        if (++at >= BLOCK) return ordinary_statement(q, end, joined);
        const std::uint64_t ahead = group_marks >> at;
        if (ahead == 0) return ordinary_statement(q, end, joined);
        at += static_cast<std::size_t>(__builtin_ctzll(ahead));
        if (q[at] == '(')
          ++depth;
        else if (q[at] == ')')
          --depth;
        else if (q[at] != '\r')
          return nullptr;
      } while (depth != 0);
      at = blanks_from(q, at + 1);
      if (at >= BLOCK) return ordinary_statement(q, end, joined);
    }
    if (w.names >> at & 1) continue;
    // Any other byte outside a group but `*` makes the statement ordinary.
    char c = q[at];
    if (c == '*' || c == '(' || c == '\r' || is_code_marker(c, false)) return nullptr;
    break;
  }
  // The rest of the line: most often nothing that matters before its end.
  const std::uint64_t rest = w.markers >> at << at;
  if (rest != 0) {
    const char* first = q + __builtin_ctzll(rest);
    if (*first == '\n') return first;
  }
  return ordinary_rest_in(q, end, rest, joined);
}

// The plain lines 64 bytes at a time, each block of the source classified
// once. From a block's masks, the first byte that is not a blank after
// each line start (a carry runs through the blanks from it, and on into the
// next block) tells comment and blank lines from code lines: comment and
// blank lines cost no more than their share of the block, their line ends
// counted a block at a time. Only code lines are read one by one, off the
// masks of the 64 bytes from their first byte on.
UNITSPLIT_WIDE_TARGET __attribute__((flatten, noinline)) PlainLines plain_lines_wide(const char* p,
                                                                                     const char* end) {
  std::uint64_t lines = 0;
  const char* line = p;  // where the line being read begins
  const char* base = p;
  std::uint64_t start_carry = 1;
  while (static_cast<std::size_t>(end - base) >= BLOCK) {
    const LineMasks masks = WideMasks::lines(base);
    const std::uint64_t line_feeds = masks.line_feeds;
    const std::uint64_t starts = line_feeds << 1 | start_carry;
    std::uint64_t sum;
    const bool run_on = __builtin_add_overflow(masks.blanks, starts, &sum);
    std::uint64_t code_lines = sum & ~masks.blanks & ~(masks.bangs | line_feeds);
    start_carry = line_feeds >> (BLOCK - 1) | static_cast<std::uint64_t>(run_on);
    const char* restart = nullptr;
    WordMasks block_words{0, 0, 0};
    bool block_words_known = false;
    while (code_lines != 0) {
      const auto first = static_cast<std::size_t>(__builtin_ctzll(code_lines));
      code_lines &= code_lines - 1;
      const char* q = base + first;
      const char* lf = nullptr;
      std::uint64_t joined = 0;
      if (!StatementText::is_source_name_byte(*q)) {
        // A blank line that ends in CR LF: its line feed counts with the
        // rest. Any other line goes to the byte path.
        if (cr_before_line_feed(q, end)) continue;
      } else {
        if (line_feeds >> first != 0) {
          // The line ends in this block: its masks serve all such lines.
          if (!block_words_known) {
            block_words = WideMasks::words(base);
            block_words_known = true;
          }
          lf = ordinary_line_in(
              q, end,
              WordMasks{block_words.names >> first, block_words.markers >> first, block_words.parentheses >> first},
              joined);
        } else if (static_cast<std::size_t>(end - q) >= BLOCK) {
          lf = ordinary_line_in(q, end, WideMasks::words(q), joined);
        } else {
          lf = ordinary_statement(q, end, joined);
        }
      }
      if (lf == nullptr) {
        const std::uint64_t before = line_feeds & ((std::uint64_t{1} << first) - 1);
        return PlainLines{before != 0 ? base + BLOCK - __builtin_clzll(before) : line, lines + WideMasks::ones(before),
                          false};
      }
      if (__builtin_expect(joined != 0 || lf >= base + 2 * BLOCK, 0)) {
        // A statement over several lines, whose line starts this block's
        // masks do not tell apart, or one that ends past the next block:
        // reading starts again after it.
        lines += WideMasks::ones(line_feeds & ((std::uint64_t{1} << first) - 1)) + joined + 1;
        restart = lf + 1;
        break;
      }
      if (lf >= base + BLOCK) {
        // The line went on into the next block, which counts its line feed;
        // this one has no line start after it.
        start_carry = 0;
        break;
      }
    }
    if (restart != nullptr) {
      line = base = restart;
      start_carry = 1;
      continue;
    }
    lines += WideMasks::ones(line_feeds);
    if (line_feeds != 0) line = base + BLOCK - __builtin_clzll(line_feeds);
    base += BLOCK;
  }
  return plain_lines_one_by_one(PlainLines{line, lines, false}, end);
}

#endif

}  // namespace

PlainLines plain_lines_from(const char* p, const char* end) {
#if defined(UNITSPLIT_WIDE_CLASSIFY)
  if (wide_classes_available()) return plain_lines_wide(p, end);
#endif
  // Without AVX2 the masks cost more than the lines one by one.
  return plain_lines_one_by_one(PlainLines{p, 0, false}, end);
}

}  // namespace splitter::free_form
