#pragma once
// Interface blocks. The FUNCTION and SUBROUTINE lines inside one declare
// procedures that the enclosing unit receives or calls; they start no unit
// of their own, so the driver follows how deep the current line is nested.

#include <bit>
#include <cstdint>
#include <cstring>

namespace splitter {

enum class InterfaceStatement { Other, Start, End };

// Shortest statement that opens or closes a block: six blank columns and
// "interface".
constexpr int SHORTEST_INTERFACE_LINE = 6 + 9;

// Where the first word of a line that can be an INTERFACE, ABSTRACT
// INTERFACE or END INTERFACE statement begins (0-based), or 0 when the line
// cannot be one: columns 1 to 6 must be blank and the word must begin with
// "interfac", "abstract" or "end". Nearly every line fails here, before any
// closer look.
inline int interface_candidate(const char* line, int length) {
  if (length < SHORTEST_INTERFACE_LINE) return 0;
  int at = 6;
  if constexpr (std::endian::native == std::endian::little) {
    constexpr std::uint64_t BLANKS = 0x2020202020202020ull;
    std::uint64_t head;  // columns 1 to 8
    std::memcpy(&head, line, 8);
    if (((head ^ BLANKS) & 0xFFFFFFFFFFFFull) != 0) return 0;
    // The indentation, eight columns at a time: the first byte that is no
    // blank shows as the lowest nonzero byte.
    for (;; at += 8) {
      if (at + 8 > length) {
        while (at < length && line[at] == ' ') ++at;
        break;
      }
      std::uint64_t word;
      std::memcpy(&word, line + at, 8);
      if (word != BLANKS) {
        at += std::countr_zero(word ^ BLANKS) / 8;
        break;
      }
    }
    // Every statement sought holds nine bytes from its first word on.
    if (length - at < 9) return 0;
    // Setting bit 5 maps only "A" and "a" to "a", and so on for every
    // letter, and keeps every other byte apart from the letters.
    std::uint64_t folded;
    std::memcpy(&folded, line + at, 8);
    folded |= BLANKS;
    constexpr std::uint64_t INTERFAC = 0x6361667265746e69ull;  // "interfac"
    constexpr std::uint64_t ABSTRACT = 0x7463617274736261ull;  // "abstract"
    constexpr std::uint64_t END = 0x646e65ull;                 // "end"
    return folded == INTERFAC || folded == ABSTRACT || (folded & 0xFFFFFFull) == END ? at : 0;
  } else {
    if (std::memcmp(line, "      ", 6) != 0) return 0;
    while (at < length && line[at] == ' ') ++at;
    if (length - at < 9) return 0;
    char first = static_cast<char>(line[at] | 0x20);
    return first == 'a' || first == 'e' || first == 'i' ? at : 0;
  }
}

// The full test, on a line that passed the one above with its first word at
// `first_word`.
InterfaceStatement classify_candidate(const char* line, int length, int first_word);

// `line` holds the first `length` bytes of a source line as read (cut at
// LINE_WIDTH columns; its trailing blanks may be left off).
inline InterfaceStatement classify_interface_statement(const char* line, int length) {
  int first_word = interface_candidate(line, length);
  if (first_word == 0) return InterfaceStatement::Other;
  return classify_candidate(line, length, first_word);
}

// How many interface blocks enclose the current line; 0 at the start of
// every source.
class InterfaceDepth {
 public:
  explicit InterfaceDepth(std::uint32_t depth = 0) : depth_(depth) {}

  // No line inside a block starts a unit.
  bool inside() const { return depth_ != 0; }
  std::uint32_t value() const { return depth_; }

  // Follows one line that is not a unit header. An END INTERFACE outside
  // every block changes nothing, and the count stops at its top instead of
  // wrapping round to "outside".
  void follow(InterfaceStatement statement) {
    if (statement == InterfaceStatement::Start) {
      if (depth_ != UINT32_MAX) ++depth_;
    } else if (statement == InterfaceStatement::End) {
      if (depth_ != 0) --depth_;
    }
  }

 private:
  std::uint32_t depth_;
};

}  // namespace splitter
