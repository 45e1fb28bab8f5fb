// The scanner's fast path: the stretches of a source in which the one-byte
// state machine would only count, search or copy, done a stretch at a time.
// Each leaves the state as the bytes one by one would have left it.

#include <algorithm>
#include <cstring>

#include "scanner.hpp"
#include "code_markers.hpp"
#include "plain_lines.hpp"

namespace splitter::free_form {

void Scanner::feed_fast(const char* bytes, std::size_t count, EventSink& sink) {
  const char* p = bytes;
  const char* const end = bytes + count;
  auto offset_of = [&](const char* at) { return offset_ + static_cast<std::uint64_t>(at - bytes); };
  // A CR that ended the piece before: this piece's first byte tells what
  // it was. Below, a CR is only ever left pending at the end of a piece.
  while (pending_cr_ && p != end) {
    step(*p, offset_of(p), sink);
    ++p;
  }
  while (p != end) {
    // The common stretches first: comment text, indentation, words, and
    // statement text that is not kept. Whatever they stop at goes through
    // step().
    switch (mode_) {
      case Mode::Comment: {
        const char* lf = next_line_feed(p, end);
        if (lf == end) {
          p = end;
          continue;
        }
        if (line_kind_ != LineKind::Comment || plain_lines_apply()) {
          // Inside a unit, the lines after go to plain_lines().
          line_end(offset_of(lf) + 1, sink);
          p = lf + 1;
          continue;
        }
        p = comment_lines(lf, end, offset_of(lf));
        continue;
      }
      case Mode::LineStart:
        if (directive_continues_) break;
        if (plain_lines_apply()) {
          p = plain_lines(p, end, offset_of(p));
          if (p == end || mode_ != Mode::LineStart) continue;
        }
        if (is_blank(*p)) {
          leading_blanks_ = true;
          do ++p;
          while (p != end && is_blank(*p));
          if (p == end) continue;
        }
        if (*p == '!') {
          line_kind_ = LineKind::Comment;
          mode_ = Mode::Comment;
          ++p;
          continue;
        }
        if (*p == '\n') {
          // A blank line ends as a comment line does.
          p = comment_lines(p, end, offset_of(p));
          continue;
        }
        // The commonest code line: a fresh statement that begins with a
        // word. first_byte_of_line() would do the same.
        if (continued_ || !StatementText::is_source_name_byte(*p) || !branches_.reading()) break;
        line_kind_ = LineKind::Code;
        line_is_continuation_ = false;
        mode_ = Mode::Code;
        [[fallthrough]];
      case Mode::Code: {
        if (ampersand_pending_) break;
        if (text_.skipping()) {
          if (!statement_begun_) break;
          p = next_code_marker(p, end, text_.counting_parentheses());
          if (p == end) continue;
          if (*p == '\n') {
            ++p;
            if (text_.ordinary() && !scopes_.empty() && !end_line_pending_)
              ordinary_line_end(offset_of(p));
            else
              line_end(offset_of(p), sink);
            continue;
          }
          if (*p == '(' || *p == ')') {
            text_.put(*p);
            ++p;
            continue;
          }
          if (*p == '\'' || *p == '"') {
            open_character_context(*p);
            ++p;
            continue;
          }
          break;
        }
        char c = *p;
        if (StatementText::is_source_name_byte(c)) {
          // A word: handed over whole, as far as this piece holds it.
          if (!statement_begun_) statement_begins();
          const char* run = p;
          if (text_.takes_fresh_word()) {
            static_assert(StatementText::WORD_KEPT == 16, "name_run() folds 16 bytes");
            std::size_t length = name_run(p, end, text_.fresh_word(), BYTE_TABLES.name, BYTE_TABLES.folded);
            p += length;
            // An `&` may join the word to the next line's.
            text_.put_fresh_word(run, length, p != end && *p != '&');
            continue;
          }
          do ++p;
          while (p != end && StatementText::is_source_name_byte(*p));
          text_.put_word(run, static_cast<std::size_t>(p - run), p != end && *p != '&');
          continue;
        }
        if (is_blank(c)) {
          do ++p;
          while (p != end && is_blank(*p));
          text_.blank();
          continue;
        }
        if ((c == '(' || c == ')') && statement_begun_) {
          // What code_byte() would hand over.
          text_.put(c);
          ++p;
          continue;
        }
        if (c == '\'' || c == '"') {
          if (!statement_begun_) statement_begins();
          open_character_context(c);
          ++p;
          continue;
        }
        break;
      }
      case Mode::Character: {
        if (character_ampersand_) {
          // Blanks after an `&` keep it the last thing on the line.
          while (p != end && is_blank(*p)) ++p;
          if (p == end) continue;
          break;
        }
        p = next_character_context_byte(p, end, quote_);
        if (p == end) continue;
        if (*p == quote_) {
          mode_ = Mode::CharacterQuote;
          ++p;
          continue;
        }
        break;
      }
      case Mode::CharacterQuote:
        if (*p == quote_) {
          // A doubled quote stands for itself.
          mode_ = Mode::Character;
          character_ampersand_ = false;
          ++p;
          continue;
        }
        mode_ = Mode::Code;
        continue;
      default:
        break;
    }
    if (*p == '\r' && end - p >= 2) {
      // step() twice, without leaving the CR pending.
      if (p[1] == '\n') {
        line_end(offset_of(p) + 2, sink);
        p += 2;
      } else {
        byte('\r', sink);
        ++p;
      }
      continue;
    }
    step(*p, offset_of(p), sink);
    ++p;
  }
}

// A stretch of comment lines (and blank ones) from the line feed `lf` of a
// comment line on: nothing but the line count and the line start changes
// over them, and committed() only where the stretch ends. Returns where
// the line after the stretch begins, or the end of the piece, in the state
// line_end() would have left.
const char* Scanner::comment_lines(const char* lf, const char* end, std::uint64_t lf_offset) {
  const char* p = lf;
  for (;;) {
    ++line_;
    line_start_ = lf_offset + static_cast<std::uint64_t>(p - lf) + 1;
    ++p;
    const char* first = p;
    // Page breaks too: they may stand before a directive under a branch
    // that is not read.
    while (p != end && is_line_start_blank(*p)) ++p;
    if (p != end &&
        (*p == '!' || *p == '\n' || cr_before_line_feed(p, end) || (*p != '#' && !branches_.reading()))) {
      if (*p != '\n') p = next_line_feed(p, end);
      if (p != end) continue;
      // A comment line that runs past this piece.
      mode_ = Mode::Comment;
      line_kind_ = LineKind::Comment;
      p = end;
      break;
    }
    mode_ = Mode::LineStart;
    line_kind_ = LineKind::Blank;
    leading_blanks_ = p != first;
    break;
  }
  line_had_semicolon_ = false;
  line_is_continuation_ = false;
  update_committed();
  return p;
}

// Inside a unit, at the start of a line that no statement runs onto: the
// lines that change nothing but the line count and committed(), that is
// comment lines, blank ones and the lines of ordinary statements. Returns
// where the first other line begins (in the state that line_end() would
// have left, leading blanks not yet read), or the end of the piece, in the
// middle of a comment line (mode_ Comment) or at a line start.
const char* Scanner::plain_lines(const char* p, const char* end, std::uint64_t p_offset) {
  // Counted by plain_lines_from, apart from line_: a store through a char
  // pointer could be to any member, so members would be reloaded at every
  // line.
  const PlainLines taken = plain_lines_from(p, end);
  if (taken.in_comment) {
    mode_ = Mode::Comment;
    line_kind_ = LineKind::Comment;
  }
  if (taken.lines != 0) {
    line_ += taken.lines;
    line_start_ = p_offset + static_cast<std::uint64_t>(taken.line - p);
    if (mode_ == Mode::LineStart) leading_blanks_ = false;
    line_had_semicolon_ = false;
    line_is_continuation_ = false;
    update_committed();
  }
  return mode_ == Mode::Comment ? end : taken.line;
}

// What line_end() does at the end of a code line that ends an ordinary
// statement inside a unit: the commonest line end of all.
void Scanner::ordinary_line_end(std::uint64_t next_line_start) {
  text_.clear();
  statement_begun_ = false;
  begin_line(next_line_start);
  if (next_line_start > committed_) {
    committed_ = next_line_start;
    committed_line_ = line_;
  }
}

}  // namespace splitter::free_form
