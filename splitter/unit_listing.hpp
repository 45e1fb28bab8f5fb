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

// Writes `field` escaped at `out`; returns the bytes written.
std::size_t escape_listing_field(std::string_view field, char* out);

// What takes a listing line: its pieces, in order.
using ListingPut = void (*)(void* context, const char* text, std::size_t length);

// The most a piece of a listing line holds. A source name has no bound of
// its own (an operand can be as long as a path), so it goes in pieces.
constexpr std::size_t LISTING_PIECE_ROOM = escaped_room(chars::NAME_WIDTH + 16) + 64;

// Hands the whole line, its line end included, to `put`, in pieces of at
// most LISTING_PIECE_ROOM bytes. OUTPUT is at most NAME_WIDTH + 16 bytes.
void put_listing_line(const ListedUnit& unit, ListingPut put, void* context);

// The unit being listed: its line is handed out once its last line is
// known, at the next unit's start or at the end of the source.
class PendingListing {
 public:
  void start(std::string_view output, UnitKind kind, std::uint64_t first);
  // Lists the unit, if one is pending, as ending on `last`: its line to `put`.
  void finish(std::uint64_t last, std::string_view source, ListingPut put, void* context);

 private:
  bool pending_ = false;
  UnitKind kind_ = UnitKind::Subroutine;
  std::uint64_t first_ = 0;
  char output_[chars::NAME_WIDTH + 16] = {};
  std::size_t output_length_ = 0;
};

}  // namespace splitter
