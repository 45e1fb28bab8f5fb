#pragma once
// How many line ends a stretch of text holds: a listing numbers the lines
// that a pass hands over in bulk without looking at them one by one.

#include <cstddef>

namespace splitter {

std::size_t count_line_ends(const char* text, std::size_t length);

}  // namespace splitter
