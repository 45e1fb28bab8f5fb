#pragma once

#include <string_view>

#include "driver.hpp"

namespace splitter {

// What a free-form pass is told about its source: the name its messages
// give it (the operand as given, "-" for standard input) and the extension
// its units' files get.
struct FreeSource {
  std::string_view shown_name;
  std::string_view extension;
  // The name of the output directory for a failure of the spill file.
  std::string_view output_directory;
};

// One pass over the free-form source connected to SOURCE_UNIT: every byte
// goes to exactly one unit's file, unchanged. Returns the number of units
// found; both units are closed at its end.
std::uint64_t split_free_source(RunState& run, const FreeSource& source);

}  // namespace splitter
