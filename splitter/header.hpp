#pragma once
// Unit-header recognition: whether one fixed-form source line starts a
// subroutine, function, main program or block data unit.

#include <cstdint>

#include "text_field.hpp"
#include "unit_kind.hpp"

namespace splitter {

struct HeaderVerdict {
  bool is_header = false;
  int name_start = 0;  // position in the normalised line just after the keyword
  UnitKind kind = UnitKind::Subroutine;  // by the keyword matched
};

// `source_line` and `normalised` are LINE_WIDTH bytes; `text_length` is the
// LENOCC of the source line. `normalised` receives the lower-cased,
// blank-compressed copy whenever the line may hold a keyword; otherwise it is
// left as it was and the line is no header.
HeaderVerdict recognise_header(const char* source_line, char* normalised, int text_length);

// False for a line that recognise_header certainly finds no header in, read
// from its first `text_length` bytes only; true means it has to look.
bool may_be_header(const char* line, int text_length);

// Whether the keyword whose last four letters (`tail`, as word_tails.hpp
// packs them) start at `tail_start`, followed by a blank or the end of the
// text, can make the line a header: false when those letters are not the
// end of a keyword there, when a quote guards it, or when "end" alone stands
// before it. `statement` is the line from column 7, columns 1 to 6 blank.
bool keyword_may_make_header(const char* statement, const char* tail_start, std::uint32_t tail);

}  // namespace splitter
