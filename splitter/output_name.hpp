#pragma once
// Output naming for an accepted unit header.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "text_field.hpp"

namespace splitter {

constexpr char EXTENSION[] = ".f";

// A unit's file name as derived: its bytes (no blanks among them), and
// whether it is the numbered name ("z" and the unit count in five digits).
struct DerivedName {
  std::size_t length = 0;
  bool numbered = false;
};

// Writes the file name of a fixed-form unit into `output_name` (room for
// NAME_WIDTH bytes; what follows the name there means nothing) from the
// normalised line (LINE_WIDTH bytes), starting at `name_start`.
DerivedName derive_output_name(const char* normalised, int name_start, std::int32_t unit_count,
                               char* output_name);

// The longest output name a unit gets by its own name.
constexpr std::size_t LONGEST_OUTPUT_NAME = 255;

// The numbered name's bytes: "z" and five digits.
constexpr std::size_t NUMBERED_STEM_LENGTH = 6;

// The stem of a free-form unit's file name, which `extension_length` bytes
// of extension follow: its name (already in lower case, `length` bytes), or
// the numbered name when it has none or the whole name would be longer than
// LONGEST_OUTPUT_NAME. The numbered name is written into `numbered_room`
// (NUMBERED_STEM_LENGTH bytes); a name of its own stays where it is.
struct FreeStem {
  const char* text = nullptr;
  std::size_t length = 0;
  bool numbered = false;
};
FreeStem free_output_stem(const char* name, std::size_t length, std::int32_t unit_count,
                          std::size_t extension_length, char* numbered_room);

// The unit's own name in the normalised line, as derive_output_name reads
// it from `name_start`: empty when the header gives none.
std::string_view unit_name(const char* normalised, int name_start);

}  // namespace splitter
