#pragma once
// Output naming for an accepted unit header.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "text_field.hpp"

namespace splitter {

constexpr char EXTENSION[] = ".f";

// Fills `output_name` (NAME_WIDTH bytes) from the normalised line (LINE_WIDTH
// bytes), starting at `name_start`. Returns true when the unit got its
// numbered name ("z" and the unit count in five digits).
bool derive_output_name(const char* normalised, int name_start, std::int32_t unit_count,
                        char* output_name);

// The longest output name a unit gets by its own name.
constexpr std::size_t LONGEST_OUTPUT_NAME = 255;

// Fills `output_name` (NAME_WIDTH bytes) for a free-form unit: its name
// (already in lower case, `length` bytes) and `extension`, or the numbered
// name when it has none or the result would be longer than
// LONGEST_OUTPUT_NAME. Returns true when the unit got its numbered name.
bool derive_free_output_name(const char* name, std::size_t length, std::int32_t unit_count,
                             std::string_view extension, char* output_name);

// The unit's own name in the normalised line, as derive_output_name reads
// it from `name_start`: empty when the header gives none.
std::string_view unit_name(const char* normalised, int name_start);

}  // namespace splitter
