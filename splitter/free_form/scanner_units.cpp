// What a complete statement does to the scopes open, and where units begin
// and end: boundaries, held lines, lost ENDs and committed().

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "scanner.hpp"

namespace splitter::free_form {
namespace {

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

void Scanner::after_end_line(EventSink& sink) {
  end_line_pending_ = false;
  min_boundary_ = line_start_;
  min_boundary_line_ = line_;
  min_boundary_count_ = if_count_;
  held_limit_ = line_start_;
  held_limit_line_ = line_;
  for (std::size_t i = 0; i < deferred_count_; ++i) {
    Deferred& deferred = deferred_[i];
    deferred.start.boundary = line_start_;
    deferred.start.boundary_line = line_;
    emit(deferred.start, if_count_, sink);
    if (deferred.lost_end) sink.end_missing(MissingEnd{&current_, false});
  }
  forget_deferred();
  if (scopes_.empty() && if_count_ > unit_base_count_) {
    endif_armed_ = true;
    endif_target_ = unit_base_count_;
  }
}

void Scanner::update_committed() {
  std::uint64_t to = committed_;
  std::uint64_t to_line = committed_line_;
  if (!scopes_.empty()) {
    if (statement_in_progress()) {
      to = statement_line_start_;
      to_line = statement_line_;
    } else {
      to = line_start_;
      to_line = line_;
    }
  } else if (begun_ != 0) {
    to = held_limit_;
    to_line = held_limit_line_;
  }
  if (units_ != 0 && current_.boundary > to) {
    to = current_.boundary;
    to_line = current_.boundary_line;
  }
  if (to > committed_) {
    committed_ = to;
    committed_line_ = to_line;
  }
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
  statement_lines_begun_ = false;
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
      if (scopes_.interface_may_end()) scopes_.pop();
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
    if (!defer(start)) out_of_memory_ = true;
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

bool Scanner::defer(const UnitStart& start) {
  if (deferred_count_ == deferred_room_) {
    // A line holding more units than the room in place: they are few
    // bytes each, and the memory goes back at the line's end.
    std::size_t room = deferred_room_ * 2;
    void* more = deferred_ == kept_deferred_ ? std::malloc(room * sizeof(Deferred))
                                              : std::realloc(deferred_, room * sizeof(Deferred));
    if (more == nullptr) return false;
    if (deferred_ == kept_deferred_) std::memcpy(more, kept_deferred_, sizeof kept_deferred_);
    deferred_ = static_cast<Deferred*>(more);
    deferred_room_ = room;
  }
  deferred_[deferred_count_++] = Deferred{start, false};
  return true;
}

void Scanner::forget_deferred() {
  deferred_count_ = 0;
  if (deferred_ == kept_deferred_) return;
  std::free(deferred_);
  deferred_ = kept_deferred_;
  deferred_room_ = DEFERRED;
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
