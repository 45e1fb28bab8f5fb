#pragma once
// Unit-header recognition: whether one fixed-form source line starts a
// subroutine, function, main program or block data unit.

#include "text_field.hpp"

namespace splitter {

struct HeaderVerdict {
  bool is_header = false;
  int name_start = 0;  // position in the normalised line just after the keyword
};

// `source_line` and `normalised` are LINE_WIDTH bytes. `normalised` receives the
// lower-cased, blank-compressed copy whenever the column test passes.
HeaderVerdict header_test(const char* source_line, char* normalised);
// The same, for a caller that knows `text_length`, the LENOCC of the line.
HeaderVerdict header_test(const char* source_line, char* normalised, int text_length);

}  // namespace splitter
