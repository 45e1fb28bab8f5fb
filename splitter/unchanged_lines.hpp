#pragma once
// Lines that a pass copies exactly as they stand: no cut at LINE_WIDTH
// columns, no trailing blank to remove, no unit header and no statement that
// opens or closes an interface block. Runs of them need no field, no
// normalised copy and no record of their own.

#include <cstddef>

namespace splitter {

// How many bytes at the start of `text` are whole lines (each ending with its
// line end) of that kind; the line that ends the run, or one that runs on
// past `length`, is left to the exact path.
std::size_t unchanged_lines(const char* text, std::size_t length);

// What a pass can hand over from `text` without the exact path: the
// unchanged lines at its start, then possibly the line that ends their run
// when it only needs its cut at LINE_WIDTH or its trailing blanks removed
// (no header and no interface statement): its field's text goes over with a
// line end, as the exact path would write it.
struct LinesToPass {
  std::size_t unchanged = 0;
  std::size_t next_line = 0;  // that line's bytes with its line end; 0 when it takes the exact path
  std::size_t next_kept = 0;  // the bytes of it that go over
};
LinesToPass lines_to_pass(const char* text, std::size_t length);

}  // namespace splitter
