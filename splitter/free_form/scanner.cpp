// The one-byte state machine: lines, directives, comments, character
// contexts, continuation and statement text, as every byte moves it.

#include "scanner.hpp"

#include <algorithm>
#include <cstring>

#include "code_markers.hpp"

namespace splitter::free_form {

Scanner::Scanner() = default;

Scanner::Scanner(bool fast_paths) : Scanner() { fast_paths_ = fast_paths; }

void Scanner::feed(const char* bytes, std::size_t count, EventSink& sink) {
  if (mark_unsettled_) {
    // The source's first bytes: a byte order mark, or bytes like others.
    std::size_t taken = 0;
    while (taken < count && mark_unsettled_ && passes_as_mark(bytes[taken])) ++taken;
    if (mark_unsettled_ && taken < count) end_of_mark(sink);
    offset_ += taken;
    bytes += taken;
    count -= taken;
  }
  if (fast_paths_) {
    feed_fast(bytes, count, sink);
  } else {
    for (std::size_t i = 0; i < count; ++i) step(bytes[i], offset_ + i, sink);
  }
  offset_ += count;
}

namespace {
constexpr char BYTE_ORDER_MARK[] = "\xEF\xBB\xBF";
constexpr unsigned MARK_LENGTH = 3;
}  // namespace

// Whether `c` is the next byte of a byte order mark at the source's start;
// when it is not, the bytes taken for one are read as what they are.
bool Scanner::passes_as_mark(char c) {
  if (c == BYTE_ORDER_MARK[mark_bytes_]) {
    if (++mark_bytes_ == MARK_LENGTH) {
      // Editors put it there; compilers pass it over as they pass a blank.
      mark_unsettled_ = false;
      leading_blanks_ = true;
    }
    return true;
  }
  return false;
}

void Scanner::end_of_mark(EventSink& sink) {
  mark_unsettled_ = false;
  for (unsigned i = 0; i < mark_bytes_; ++i) byte(BYTE_ORDER_MARK[i], sink);
  mark_bytes_ = 0;
}

void Scanner::step(char c, std::uint64_t offset, EventSink& sink) {
  if (pending_cr_) {
    pending_cr_ = false;
    if (c == '\n') {
      line_end(offset + 1, sink);
      return;
    }
    byte('\r', sink);
  }
  if (c == '\r') {
    // Part of the line end only when the line ends right after it.
    pending_cr_ = true;
  } else if (c == '\n') {
    line_end(offset + 1, sink);
  } else {
    byte(c, sink);
  }
}

void Scanner::finish(EventSink& sink) {
  if (finished_) return;
  finished_ = true;
  if (mark_unsettled_) end_of_mark(sink);
  pending_cr_ = false;
  if (offset_ > line_start_) line_end(offset_, sink);
  // A statement continued past the last line ends with the source.
  if (statement_begun_) statement_ends(false, sink);
  if (end_line_pending_) after_end_line(sink);
  if (!scopes_.empty()) lose_end(true, sink);
  if (units_ != 0) {
    committed_ = offset_;
    committed_line_ = line_;
  }
}

void Scanner::byte(char c, EventSink& sink) {
  switch (mode_) {
    case Mode::LineStart:
      first_byte_of_line(c, sink);
      return;
    case Mode::Code:
      code_byte(c, sink);
      return;
    case Mode::Character:
      character_byte(c);
      return;
    case Mode::CharacterQuote:
      if (c == quote_) {
        // A doubled quote stands for itself.
        mode_ = Mode::Character;
        character_ampersand_ = false;
        return;
      }
      mode_ = Mode::Code;
      code_byte(c, sink);
      return;
    case Mode::Comment:
      return;
    case Mode::Directive:
      directive_byte(c);
      return;
  }
}

void Scanner::first_byte_of_line(char c, EventSink& sink) {
  if (directive_continues_) {
    line_kind_ = LineKind::Directive;
    mode_ = Mode::Directive;
    directive_byte(c);
    return;
  }
  // A line of page breaks is a blank line.
  if (is_line_start_blank(c)) {
    leading_blanks_ = true;
    return;
  }
  if (c == '#') {
    line_kind_ = LineKind::Directive;
    mode_ = Mode::Directive;
    directive_parsed_ = true;
    directive_phase_ = 0;
    directive_length_ = 0;
    directive_backslash_ = false;
    return;
  }
  if (c == '!' || !branches_.reading()) {
    line_kind_ = LineKind::Comment;
    mode_ = Mode::Comment;
    return;
  }
  line_kind_ = LineKind::Code;
  line_is_continuation_ = continued_;
  if (continued_) {
    continued_ = false;
    if (continued_in_character_) {
      mode_ = Mode::Character;
      character_ampersand_ = false;
      if (c != '&') character_byte(c);
      return;
    }
    mode_ = Mode::Code;
    if (c == '&') return;
    if (leading_blanks_) text_.blank();
    code_byte(c, sink);
    return;
  }
  mode_ = Mode::Code;
  code_byte(c, sink);
}

void Scanner::keep(char c) {
  if (!statement_begun_) statement_begins();
  if (ampersand_pending_) {
    // Not the last thing on the line after all.
    ampersand_pending_ = false;
    text_.put('&');
  }
  text_.put(c);
}

void Scanner::code_byte(char c, EventSink& sink) {
  switch (c) {
    case ' ':
    case '\t':
      // Blanks after an `&` keep it the last thing on the line: a word cut
      // there is joined whole to its rest on the next line.
      if (!ampersand_pending_) text_.blank();
      return;
    case '!':
      mode_ = Mode::Comment;
      return;
    case '&':
      if (ampersand_pending_) keep('&');
      ampersand_pending_ = true;
      return;
    case ';':
      if (ampersand_pending_) keep('&');
      ampersand_pending_ = false;
      statement_ends(false, sink);
      line_had_semicolon_ = true;
      return;
    case '\'':
    case '"':
      if (!statement_begun_) statement_begins();
      if (ampersand_pending_) {
        ampersand_pending_ = false;
        text_.put('&');
      }
      open_character_context(c);
      return;
    default:
      keep(StatementText::folded(c));
      return;
  }
}

void Scanner::character_byte(char c) {
  if (c == quote_) {
    mode_ = Mode::CharacterQuote;
  } else if (c == '&') {
    character_ampersand_ = true;
  } else if (!is_blank(c)) {
    character_ampersand_ = false;
  }
}

void Scanner::directive_byte(char c) {
  // A backslash is read once a byte follows it on its line: the last one
  // joins the next line to this one, as the preprocessor joins them, so
  // `#end\` and `if` on the next line are `#endif`.
  if (directive_backslash_) {
    directive_backslash_ = false;
    directive_word_byte('\\');
  }
  if (c == '\\') {
    directive_backslash_ = true;
    return;
  }
  directive_word_byte(c);
}

void Scanner::directive_word_byte(char c) {
  if (!directive_parsed_) return;
  bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
  switch (directive_phase_) {
    case 0:  // blanks after '#'
      if (is_blank(c)) return;
      if (!letter) {
        directive_phase_ = 9;
        return;
      }
      directive_phase_ = 1;
      [[fallthrough]];
    case 1:  // the directive's name
      if (letter) {
        if (directive_length_ < sizeof directive_word_) directive_word_[directive_length_] = c;
        if (directive_length_ != UINT8_MAX) ++directive_length_;
        return;
      }
      directive_phase_ = directive_length_ == 2 && std::memcmp(directive_word_, "if", 2) == 0 && is_blank(c) ? 2 : 9;
      return;
    case 2:  // `#if`, blanks
      if (is_blank(c)) return;
      directive_phase_ = c == '0' ? 3 : 8;
      return;
    case 3:  // `#if 0`
      directive_phase_ = is_blank(c) ? 4 : (c == '/' ? 7 : 8);
      return;
    case 4:  // `#if 0`, blanks
      if (is_blank(c)) return;
      directive_phase_ = c == '/' ? 7 : 8;
      return;
    default:
      return;
  }
}

Directive Scanner::directive_read() const {
  if (!directive_parsed_) return Directive::Other;
  if (directive_phase_ >= 2 && directive_phase_ <= 7) {
    // Past the name `if`: a condition that is `0` alone, or another one.
    return directive_phase_ == 2 || directive_phase_ == 8 ? Directive::If : Directive::IfZero;
  }
  if (directive_phase_ == 8) return Directive::If;
  std::string_view word(directive_word_, std::min<std::size_t>(directive_length_, sizeof directive_word_));
  if (directive_length_ > sizeof directive_word_) return Directive::Other;
  if (word == "if") return Directive::If;
  if (word == "ifdef") return Directive::Ifdef;
  if (word == "ifndef") return Directive::Ifndef;
  if (word == "elif") return Directive::Elif;
  if (word == "else") return Directive::Else;
  if (word == "endif") return Directive::Endif;
  return Directive::Other;
}

void Scanner::code_line_end(EventSink& sink) {
  if (mode_ == Mode::Character && character_ampersand_) {
    continued_ = true;
    continued_in_character_ = true;
  } else if (ampersand_pending_) {
    ampersand_pending_ = false;
    continued_ = true;
    continued_in_character_ = false;
    if (!statement_in_progress()) statement_lines_begin();
  } else {
    statement_ends(true, sink);
    return;
  }
  if (statement_begun_) statement_continued_ = true;
}

// The state every line starts in.
void Scanner::begin_line(std::uint64_t next_line_start) {
  ++line_;
  line_start_ = next_line_start;
  mode_ = Mode::LineStart;
  line_kind_ = LineKind::Blank;
  leading_blanks_ = false;
  line_had_semicolon_ = false;
  line_is_continuation_ = false;
}

void Scanner::line_end(std::uint64_t next_line_start, EventSink& sink) {
  bool endif = false;
  if (mode_ == Mode::LineStart && directive_continues_) line_kind_ = LineKind::Directive;
  switch (line_kind_) {
    case LineKind::Code:
      code_line_end(sink);
      break;
    case LineKind::Directive:
      if (directive_backslash_) {
        directive_continues_ = true;
      } else {
        directive_continues_ = false;
        Directive directive = directive_read();
        branches_.apply(directive);
        if (directive == Directive::If || directive == Directive::IfZero || directive == Directive::Ifdef ||
            directive == Directive::Ifndef)
          ++if_count_;
        if (directive == Directive::Endif) {
          --if_count_;
          endif = true;
        }
        directive_parsed_ = false;
      }
      directive_backslash_ = false;
      break;
    case LineKind::Blank:
    case LineKind::Comment:
      break;
  }

  begin_line(next_line_start);

  if (end_line_pending_) after_end_line(sink);
  if (endif && endif_armed_ && scopes_.empty() && !statement_in_progress() && deferred_count_ == 0 &&
      if_count_ <= endif_target_) {
    // The #endif that closes what the unit opened stays with it.
    endif_armed_ = false;
    held_limit_ = line_start_;
    held_limit_line_ = line_;
    min_boundary_ = line_start_;
    min_boundary_line_ = line_;
    min_boundary_count_ = if_count_;
  }
  update_committed();
}

}  // namespace splitter::free_form
