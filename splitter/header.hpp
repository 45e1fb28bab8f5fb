#pragma once
// Unit-header recognition: whether one fixed-form source line starts a
// subroutine, function, main program or block data unit.

#include "text_field.hpp"

namespace splitter {

struct HeaderVerdict {
  bool is_header = false;
  int name_start = 0;  // position in the normalised line just after the keyword
};

// `source_line` and `normalised` are LINE_WIDTH bytes; `text_length` is the
// LENOCC of the source line. `normalised` receives the lower-cased,
// blank-compressed copy whenever the line may hold a keyword; otherwise it is
// left as it was and the line is no header.
HeaderVerdict recognise_header(const char* source_line, char* normalised, int text_length);

// False for a line that recognise_header certainly finds no header in, read
// from its first `text_length` bytes only; true means it has to look.
bool may_be_header(const char* line, int text_length);

// The first apostrophe of the statement at `statement` (the line from column
// 7) that has six non-blanks or more before it, looked for before `end`, or
// null: a keyword whose last four letters start more than six bytes after
// it makes no header.
const char* first_guarding_quote(const char* statement, const char* end);

}  // namespace splitter
