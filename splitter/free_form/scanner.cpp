#include "scanner.hpp"

#include <algorithm>
#include <cstring>

#include "special_bytes.hpp"

namespace splitter::free_form {
namespace {

bool is_blank(char c) { return c == ' ' || c == '\t'; }

UnitKind unit_kind(StatementForm form) {
  switch (form) {
    case StatementForm::Subroutine:
      return UnitKind::Subroutine;
    case StatementForm::Function:
      return UnitKind::Function;
    case StatementForm::Program:
      return UnitKind::Program;
    case StatementForm::Module:
      return UnitKind::Module;
    case StatementForm::Submodule:
      return UnitKind::Submodule;
    case StatementForm::BlockData:
      return UnitKind::BlockData;
    default:
      return UnitKind::Main;
  }
}

bool begins_unit(StatementForm form) { return unit_kind(form) != UnitKind::Main; }

}  // namespace

Scanner::Scanner() : deferred_(new Deferred[DEFERRED]) {}

Scanner::Scanner(bool fast_paths) : Scanner() { fast_paths_ = fast_paths; }

void Scanner::feed(const char* bytes, std::size_t count, EventSink& sink) {
  if (fast_paths_) {
    feed_fast(bytes, count, sink);
  } else {
    for (std::size_t i = 0; i < count; ++i) step(bytes[i], offset_ + i, sink);
  }
  offset_ += count;
}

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
        if (line_kind_ != LineKind::Comment) {
          line_end(offset_of(lf) + 1, sink);
          p = lf + 1;
          continue;
        }
        p = comment_lines(lf, end, offset_of(lf));
        continue;
      }
      case Mode::LineStart:
        if (directive_continues_) break;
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
          p = next_special_code_byte(p, end, text_.counting_parentheses());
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
    while (p != end && is_blank(*p)) ++p;
    if (p != end && (*p == '!' || *p == '\n' || (*p != '#' && !branches_.reading()))) {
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

// What line_end() does at the end of a code line that ends an ordinary
// statement inside a unit: the commonest line end of all.
void Scanner::ordinary_line_end(std::uint64_t next_line_start) {
  text_.clear();
  statement_begun_ = false;
  ++line_;
  line_start_ = next_line_start;
  mode_ = Mode::LineStart;
  line_kind_ = LineKind::Blank;
  leading_blanks_ = false;
  line_had_semicolon_ = false;
  line_is_continuation_ = false;
  committed_ = std::max(committed_, next_line_start);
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
  pending_cr_ = false;
  if (offset_ > line_start_) line_end(offset_, sink);
  // A statement continued past the last line ends with the source.
  if (statement_begun_) statement_ends(false, sink);
  if (end_line_pending_) after_end_line(sink);
  if (!scopes_.empty()) lose_end(true, sink);
  if (units_ != 0) committed_ = offset_;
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
  if (is_blank(c)) {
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

void Scanner::statement_begins() {
  statement_begun_ = true;
  statement_fresh_ = !line_is_continuation_ && !line_had_semicolon_;
  statement_continued_ = false;
  statement_line_ = line_;
  statement_line_start_ = line_start_;
  statement_count_ = if_count_;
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
      text_.blank();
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

void Scanner::open_character_context(char quote) {
  text_.character_constant();
  quote_ = quote;
  character_ampersand_ = false;
  mode_ = Mode::Character;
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
  directive_backslash_ = c == '\\';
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
  } else {
    statement_ends(true, sink);
    return;
  }
  if (statement_begun_) statement_continued_ = true;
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
      }
      directive_parsed_ = false;
      directive_backslash_ = false;
      break;
    case LineKind::Blank:
    case LineKind::Comment:
      break;
  }

  ++line_;
  line_start_ = next_line_start;
  mode_ = Mode::LineStart;
  line_kind_ = LineKind::Blank;
  leading_blanks_ = false;
  line_had_semicolon_ = false;
  line_is_continuation_ = false;

  if (end_line_pending_) after_end_line(sink);
  if (endif && endif_armed_ && scopes_.empty() && !statement_begun_ && deferred_count_ == 0 &&
      if_count_ <= endif_target_) {
    // The #endif that closes what the unit opened stays with it.
    endif_armed_ = false;
    held_limit_ = line_start_;
    min_boundary_ = line_start_;
    min_boundary_line_ = line_;
    min_boundary_count_ = if_count_;
  }
  update_committed();
}

void Scanner::after_end_line(EventSink& sink) {
  end_line_pending_ = false;
  min_boundary_ = line_start_;
  min_boundary_line_ = line_;
  min_boundary_count_ = if_count_;
  held_limit_ = line_start_;
  for (std::size_t i = 0; i < deferred_count_; ++i) {
    Deferred& deferred = deferred_[i];
    deferred.start.boundary = line_start_;
    deferred.start.boundary_line = line_;
    emit(deferred.start, if_count_, sink);
    if (deferred.lost_end) sink.end_missing(MissingEnd{&current_, false});
  }
  deferred_count_ = 0;
  if (scopes_.empty() && if_count_ > unit_base_count_) {
    endif_armed_ = true;
    endif_target_ = unit_base_count_;
  }
}

void Scanner::update_committed() {
  std::uint64_t to = committed_;
  if (!scopes_.empty())
    to = statement_begun_ ? statement_line_start_ : line_start_;
  else if (begun_ != 0)
    to = held_limit_;
  if (units_ != 0) to = std::max(to, current_.boundary);
  committed_ = std::max(committed_, to);
}

void Scanner::statement_ends(bool at_line_end, EventSink& sink) {
  // Most statements: ordinary ones inside a unit change nothing.
  if (statement_begun_ && !(text_.ordinary() && !scopes_.empty())) {
    std::string_view text = text_.finish();
    Recognised statement = text_.ordinary() ? Recognised{} : recognise_statement(text);
    if (statement.form == StatementForm::Include && !(statement_fresh_ && at_line_end && !statement_continued_))
      statement.form = StatementForm::Ordinary;
    act(statement, sink);
  }
  text_.clear();
  statement_begun_ = false;
  ampersand_pending_ = false;
}

void Scanner::act(const Recognised& statement, EventSink& sink) {
  if (statement.form == StatementForm::Include) return;
  if (!scopes_.empty()) {
    act_inside_unit(statement, sink);
    return;
  }
  if (begins_unit(statement.form)) {
    begin_unit(unit_kind(statement.form), statement.name, true, sink);
    scopes_.push(false);
    return;
  }
  // A main program without its PROGRAM statement; the statement is its first.
  begin_unit(UnitKind::Main, {}, true, sink);
  scopes_.push(false);
  act_inside_unit(statement, sink);
}

void Scanner::act_inside_unit(const Recognised& statement, EventSink& sink) {
  switch (statement.form) {
    case StatementForm::Interface:
      scopes_.push(true);
      return;
    case StatementForm::EndInterface:
      if (scopes_.innermost_is_interface()) scopes_.pop();
      return;
    case StatementForm::Subroutine:
    case StatementForm::Function:
      scopes_.push(false);
      return;
    case StatementForm::SeparateProcedure:
      // In an interface block, `module procedure NAME` lists a procedure.
      if (!scopes_.innermost_is_interface()) scopes_.push(false);
      return;
    case StatementForm::End:
      scopes_.pop();
      if (scopes_.empty()) end_line_pending_ = true;
      return;
    case StatementForm::Program:
    case StatementForm::Module:
    case StatementForm::Submodule:
    case StatementForm::BlockData:
      // These never nest: the unit open has lost its END.
      lose_end(false, sink);
      scopes_.clear();
      begin_unit(unit_kind(statement.form), statement.name, false, sink);
      scopes_.push(false);
      return;
    case StatementForm::Ordinary:
    case StatementForm::Include:
      return;
  }
}

void Scanner::begin_unit(UnitKind kind, std::string_view name, bool held_before, EventSink& sink) {
  UnitStart start;
  start.kind = kind;
  start.statement_line = statement_line_;
  start.name_length = name.size();
  if (!name.empty()) std::memcpy(start.name, name.data(), std::min(name.size(), KEPT_NAME));
  endif_armed_ = false;
  bool first = begun_++ == 0;
  if (first) {
    emit(start, 0, sink);
    return;
  }
  if (end_line_pending_) {
    // Its file starts after the line on which the unit before it ended.
    if (deferred_count_ == DEFERRED) {
      std::move(deferred_.get() + 1, deferred_.get() + DEFERRED, deferred_.get());
      --deferred_count_;
    }
    deferred_[deferred_count_++] = Deferred{start, false};
    return;
  }
  std::int64_t base = statement_count_;
  start.boundary = statement_line_start_;
  start.boundary_line = statement_line_;
  // After an END the lines held since go with this unit; after a unit that
  // lost its END, that unit keeps every line before this statement's.
  if (held_before || start.boundary < min_boundary_) {
    start.boundary = min_boundary_;
    start.boundary_line = min_boundary_line_;
    base = min_boundary_count_;
  }
  emit(start, base, sink);
}

void Scanner::emit(const UnitStart& start, std::int64_t base_count, EventSink& sink) {
  current_ = start;
  ++units_;
  min_boundary_ = start.boundary;
  min_boundary_line_ = start.boundary_line;
  min_boundary_count_ = base_count;
  unit_base_count_ = base_count;
  sink.unit_starts(current_);
}

void Scanner::lose_end(bool at_end_of_source, EventSink& sink) {
  if (deferred_count_ != 0) {
    deferred_[deferred_count_ - 1].lost_end = true;
    return;
  }
  sink.end_missing(MissingEnd{&current_, at_end_of_source});
}

}  // namespace splitter::free_form
