#pragma once
// The free-form scanner: reads a free-form source as a stream of bytes, in
// pieces of any size, and tells where each program unit's file begins. It
// does no I/O and holds no line: whatever it keeps is bounded, whatever the
// length of a line or a statement.
//
// Offsets are byte offsets from the start of the source; lines are numbered
// from 1. A unit's file runs from its boundary to the next unit's boundary
// (the last one to the end of the source), so the files of a source that
// holds at least one unit cover it exactly.

#include <cstddef>
#include <cstdint>

namespace splitter::free_form {

enum class UnitKind : std::uint8_t { Program, Module, Submodule, Subroutine, Function, BlockData, Main };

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
  // name_length > KEPT_NAME only the first KEPT_NAME bytes are in `name`.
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

class EventSink {
 public:
  virtual ~EventSink() = default;
  // Called as soon as the unit's first statement is complete. Every byte
  // before `start.boundary` that was not yet committed belongs to the unit
  // before (or, for the first unit, to this one: its boundary is 0).
  virtual void unit_starts(const UnitStart& start) = 0;
  virtual void end_missing(const MissingEnd& missing) = 0;
};

class Scanner {
 public:
  Scanner();
  // The next `count` bytes of the source.
  void feed(const char* bytes, std::size_t count, EventSink& sink);
  // The end of the source.
  void finish(EventSink& sink);

  // Every byte before this offset belongs to the unit that began last; it
  // only grows, stays at a line start, and never passes a boundary still to
  // come. 0 before the first unit.
  std::uint64_t committed() const { return committed_; }
  // Lines seen so far (after finish, a last line without a line end counts).
  std::uint64_t lines() const;
  // How many units have begun.
  std::uint64_t units() const { return units_; }

 private:
  std::uint64_t committed_ = 0;
  std::uint64_t units_ = 0;
  // The rest of the state is the implementation's.
};

}  // namespace splitter::free_form
