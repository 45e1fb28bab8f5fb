#pragma once
// The line --list prints for a unit instead of writing it:
// OUTPUT <TAB> KIND <TAB> FIRST <TAB> LAST <TAB> SOURCE <LF>. In OUTPUT and
// SOURCE a byte below 0x20, 0x7f and a backslash are escaped (\t, \n, \\,
// else \ooo), so that every line has exactly five fields whatever the names.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "text_field.hpp"
#include "unit_kind.hpp"

namespace splitter {

struct ListedUnit {
  std::string_view output;  // the output file name the run would give it
  UnitKind kind = UnitKind::Subroutine;
  // 1-based numbers in the source of the first and last line of its file.
  std::uint64_t first = 0;
  std::uint64_t last = 0;
  std::string_view source;  // as given: the operand, "-", or the name read
};

// The longest a field of `length` bytes becomes once escaped.
constexpr std::size_t escaped_room(std::size_t length) { return 4 * length; }

// Room for a line whose OUTPUT and SOURCE are at most NAME_WIDTH bytes each.
constexpr std::size_t LISTING_LINE_ROOM = 2 * escaped_room(chars::NAME_WIDTH) + 64;

// Writes `field` escaped at `out`; returns the bytes written.
std::size_t escape_listing_field(std::string_view field, char* out);

// Writes the whole line, its line end included, at `line`, which has room
// for escaped_room of both names and 64 bytes more; returns its length.
std::size_t format_listing_line(const ListedUnit& unit, char* line);

}  // namespace splitter
