#pragma once

#include <span>
#include <string_view>

namespace splitter {

// A source operand of "-" is standard input itself; every other operand
// names a file by its exact bytes.
inline bool names_standard_input(std::string_view operand) { return operand == "-"; }

// Splits each source in turn into one file per unit and ends the process;
// never returns. Without sources, the name of the one source is read from
// standard input.
[[noreturn]] void run_driver(std::span<char* const> sources);

}  // namespace splitter
