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

}  // namespace splitter
