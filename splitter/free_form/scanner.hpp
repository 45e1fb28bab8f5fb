#pragma once
// The free-form scanner: reads a free-form source as a stream of bytes, in
// pieces of any size, and tells where each program unit's file begins. It
// does no I/O and holds no line: whatever it keeps is bounded, whatever the
// length of a line or a statement.
//
// Offsets are byte offsets from the start of the source; lines are numbered
// from 1. A unit's file runs from its boundary to the next unit's boundary
// (the last one to the end of the source), so the files of a source that
// holds at least one unit cover it exactly. The events come in source order
// from within feed() and finish(); the events and committed() after each
// call are the same however the source is cut into pieces.
//
// A scanner holds about 70 KiB, most of it on the heap (the kept text of the
// statement in progress); it can be moved, not copied.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "unit_kind.hpp"

#include "conditional_branches.hpp"
#include "scope_stack.hpp"
#include "statement_form.hpp"
#include "statement_text.hpp"

namespace splitter::free_form {

// The kinds of unit, as the listing names them.
using splitter::UnitKind;

// The longest name kept; a longer one is reported by its length only.
constexpr std::size_t KEPT_NAME = 255;

struct UnitStart {
  // Where the unit's file begins: the start of a line. The first unit's is 0.
  std::uint64_t boundary = 0;
  std::uint64_t boundary_line = 1;
  // The line on which its first statement begins.
  std::uint64_t statement_line = 1;
  UnitKind kind = UnitKind::Main;
  // NAME folded to lower case (ASCII); length 0 for a nameless unit. When
  // name_length > KEPT_NAME only the first KEPT_NAME bytes are in `name`,
  // and name_length says no more than that the name is longer.
  char name[KEPT_NAME + 1] = {};
  std::size_t name_length = 0;
};

// The unit that began at `start` ended without its END statement: at the
// header of a unit that cannot nest (`at_end_of_source` false) or at the
// end of the source.
struct MissingEnd {
  const UnitStart* start = nullptr;
  bool at_end_of_source = false;
};

// What hears of the units. A sink derives from it and passes itself to its
// constructor, which takes its on_unit_start and on_end_missing: calls
// through two plain pointers, so that the binary needs neither virtual
// tables nor the C++ run-time library's type information.
class EventSink {
 public:
  // Called as soon as the unit's first statement is complete, or, when that
  // statement shares a line with the END of the unit before, at the end of
  // that line (where its file begins). Every byte before `start.boundary`
  // that was not yet committed belongs to the unit before (or, for the
  // first unit, to this one: its boundary is 0). `start` is valid during
  // the call only.
  void unit_starts(const UnitStart& start) { starts_(this, start); }
  // Called before the next unit's unit_starts(), or from finish(); the
  // pointer is valid during the call only.
  void end_missing(const MissingEnd& missing) { missing_(this, missing); }

 protected:
  template <typename Sink>
  explicit EventSink(Sink*)
      : starts_([](EventSink* sink, const UnitStart& start) { static_cast<Sink*>(sink)->on_unit_start(start); }),
        missing_([](EventSink* sink, const MissingEnd& missing) {
          static_cast<Sink*>(sink)->on_end_missing(missing);
        }) {}
  ~EventSink() = default;

 private:
  void (*starts_)(EventSink*, const UnitStart&);
  void (*missing_)(EventSink*, const MissingEnd&);
};

class Scanner {
 public:
  Scanner();
  // With `fast_paths` false every byte goes through the one-byte state
  // machine: slower, and the same events; tests hold the two side by side.
  explicit Scanner(bool fast_paths);
  // The next `count` bytes of the source.
  void feed(const char* bytes, std::size_t count, EventSink& sink);
  // The end of the source.
  void finish(EventSink& sink);

  // Every byte before this offset belongs to the unit that began last; it
  // only grows, stays at a line start, and never passes a boundary still to
  // come. 0 before the first unit.
  std::uint64_t committed() const { return committed_; }
  // The lines wholly before committed(): the last line of the bytes so far
  // given to the unit that began last.
  std::uint64_t committed_lines() const { return committed_line_ - 1; }
  // Lines seen so far (after finish, a last line without a line end counts).
  std::uint64_t lines() const { return line_ - 1; }
  // How many units have begun.
  std::uint64_t units() const { return units_; }
  // A unit could not be held for want of memory, and is missing from the
  // events: the run cannot go on.
  bool out_of_memory() const { return out_of_memory_; }

  // The units waiting for a line's end may be held outside the object.
  Scanner(const Scanner&) = delete;
  Scanner& operator=(const Scanner&) = delete;

 private:
  std::uint64_t committed_ = 0;
  std::uint64_t committed_line_ = 1;  // the line that begins at committed_
  std::uint64_t units_ = 0;
  // The rest of the state is the implementation's.

  enum class Mode : std::uint8_t { LineStart, Code, Character, CharacterQuote, Comment, Directive };
  enum class LineKind : std::uint8_t { Blank, Comment, Directive, Code };
  // A unit whose boundary is the end of the line still being read: it began
  // on the line where the unit before it ended.
  struct Deferred {
    UnitStart start;
    bool lost_end = false;
  };
  // Units beginning on one line after an END wait for its end: this many
  // in place, more in memory taken for that line alone.
  static constexpr std::size_t DEFERRED = 8;
  bool defer(const UnitStart& start);
  void forget_deferred();

  void feed_fast(const char* bytes, std::size_t count, EventSink& sink);
  const char* comment_lines(const char* lf, const char* end, std::uint64_t lf_offset);
  void ordinary_line_end(std::uint64_t next_line_start);
  void begin_line(std::uint64_t next_line_start);
  const char* plain_lines(const char* p, const char* end, std::uint64_t p_offset);
  // Whether the lines from the next line start on may go to plain_lines().
  bool plain_lines_apply() const {
    return !directive_continues_ && !continued_ && !statement_begun_ && !ampersand_pending_ && !end_line_pending_ &&
           !scopes_.empty() && branches_.reading();
  }
  void step(char c, std::uint64_t offset, EventSink& sink);
  bool passes_as_mark(char c);
  void end_of_mark(EventSink& sink);
  void byte(char c, EventSink& sink);
  void first_byte_of_line(char c, EventSink& sink);
  void code_byte(char c, EventSink& sink);
  void character_byte(char c);
  void directive_byte(char c);
  void directive_word_byte(char c);
  void keep(char c);
  // Both called on the fast path too, so defined here.
  void statement_begins() {
    statement_begun_ = true;
    // Its first line may be one that held nothing of it but an `&`.
    statement_continued_ = statement_lines_begun_;
    if (!statement_lines_begun_) statement_lines_begin();
    statement_lines_begun_ = false;
  }
  void open_character_context(char quote) {
    text_.character_constant();
    quote_ = quote;
    character_ampersand_ = false;
    mode_ = Mode::Character;
  }
  // Where the statement's lines begin: this line. Called on its own for a
  // line that holds nothing of it yet but the `&` that continues it.
  void statement_lines_begin() {
    statement_lines_begun_ = true;
    statement_fresh_ = !line_is_continuation_ && !line_had_semicolon_;
    statement_line_ = line_;
    statement_line_start_ = line_start_;
    statement_count_ = if_count_;
  }
  bool statement_in_progress() const { return statement_begun_ || statement_lines_begun_; }
  void line_end(std::uint64_t next_line_start, EventSink& sink);
  void code_line_end(EventSink& sink);
  Directive directive_read() const;
  void statement_ends(bool at_line_end, EventSink& sink);
  void act(const Recognised& statement, EventSink& sink);
  void act_inside_unit(const Recognised& statement, EventSink& sink);
  void begin_unit(UnitKind kind, std::string_view name, bool held_before, EventSink& sink);
  void lose_end(bool at_end_of_source, EventSink& sink);
  void emit(const UnitStart& start, std::int64_t base_count, EventSink& sink);
  void after_end_line(EventSink& sink);
  void update_committed();

  bool fast_paths_ = true;
  // Reading position.
  std::uint64_t offset_ = 0;  // of the first byte of the next piece
  std::uint64_t line_ = 1;
  std::uint64_t line_start_ = 0;
  bool pending_cr_ = false;
  // A UTF-8 byte order mark may begin the source: while its bytes come,
  // how many of them have (they are read one at a time, and as blanks once
  // the whole mark is there); done once it is told.
  bool mark_unsettled_ = true;
  unsigned mark_bytes_ = 0;
  bool finished_ = false;
  Mode mode_ = Mode::LineStart;
  LineKind line_kind_ = LineKind::Blank;
  bool leading_blanks_ = false;
  bool line_is_continuation_ = false;
  bool line_had_semicolon_ = false;

  // Continuation.
  bool continued_ = false;
  bool continued_in_character_ = false;
  bool ampersand_pending_ = false;
  bool character_ampersand_ = false;
  char quote_ = 0;

  // Directives and conditional compilation.
  bool directive_continues_ = false;
  bool directive_backslash_ = false;
  bool directive_parsed_ = false;  // its name and condition are being read
  std::uint8_t directive_phase_ = 0;
  std::uint8_t directive_length_ = 0;
  char directive_word_[8] = {};
  ConditionalBranches branches_;
  std::int64_t if_count_ = 0;

  // The statement in progress.
  StatementText text_;
  bool statement_begun_ = false;
  bool statement_lines_begun_ = false;  // by a line of nothing but its `&`
  bool statement_fresh_ = false;      // first on a line of its own
  bool statement_continued_ = false;  // went on past a line end
  std::uint64_t statement_line_ = 1;
  std::uint64_t statement_line_start_ = 0;
  std::int64_t statement_count_ = 0;

  // Units.
  ScopeStack scopes_;
  UnitStart current_;
  std::uint64_t begun_ = 0;  // units begun, reported or deferred
  bool end_line_pending_ = false;
  std::uint64_t min_boundary_ = 0;
  std::uint64_t min_boundary_line_ = 1;
  std::int64_t min_boundary_count_ = 0;
  std::uint64_t held_limit_ = 0;
  std::uint64_t held_limit_line_ = 1;
  std::int64_t unit_base_count_ = 0;
  bool endif_armed_ = false;
  std::int64_t endif_target_ = 0;
  Deferred kept_deferred_[DEFERRED];
  Deferred* deferred_ = kept_deferred_;
  std::size_t deferred_room_ = DEFERRED;
  std::size_t deferred_count_ = 0;
  bool out_of_memory_ = false;
};

}  // namespace splitter::free_form
