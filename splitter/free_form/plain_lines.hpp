#pragma once
// The plain lines of a unit's body: comment lines, blank ones and the lines
// of ordinary statements (with the comment and blank lines among their
// continuation lines), the lines that change nothing but the scanner's line
// count and committed(). Most of a source is such lines,
// so they are found apart from the one-byte state machine, whole lines at a
// time.

#include <cstdint>

namespace splitter::free_form {

struct PlainLines {
  const char* line;       // where the first line not taken begins
  std::uint64_t lines;    // how many lines were taken
  bool in_comment;        // that line is a comment line that runs past the piece
};

// The plain lines from `p` (a line start, or within its leading blanks) on,
// up to `end`, the end of the piece.
PlainLines plain_lines_from(const char* p, const char* end);

}  // namespace splitter::free_form
