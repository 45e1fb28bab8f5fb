#include "unchanged_lines.hpp"

#include <bit>
#include <cstdint>
#include <cstring>

#include "header.hpp"
#include "interface_block.hpp"
#include "text_field.hpp"
#include "word_tails.hpp"
#include "byte_classes.hpp"

namespace splitter {
namespace {

#if !defined(__SSE2__)
// The whole test of one line of `bytes` bytes (its line end not counted).
bool needs_exact_path(const char* line, std::size_t bytes) {
  if (bytes > static_cast<std::size_t>(chars::LINE_WIDTH)) return true;
  if (bytes > 0 && line[bytes - 1] == ' ') return true;
  // Its length is its LENOCC now. Only a statement line, columns 1 to 6
  // blank, can be a header or an interface statement.
  int n = static_cast<int>(bytes);
  if (n > 6 && std::memcmp(line, "      ", 6) == 0) {
    if (may_be_header(line, n)) return true;
    if (classify_interface_statement(line, n) != InterfaceStatement::Other) return true;
  }
  return false;
}

std::size_t unchanged_lines_one_by_one(const char* text, std::size_t length) {
  std::size_t done = 0;
  while (done < length) {
    const char* line = text + done;
    const void* line_end = std::memchr(line, '\n', length - done);
    if (line_end == nullptr) break;
    std::size_t bytes = static_cast<std::size_t>(static_cast<const char*>(line_end) - line);
    if (needs_exact_path(line, bytes)) break;
    done += bytes + 1;
  }
  return done;
}
#endif

#if defined(__SSE2__)

// What the line test needs of a block.
struct BlockMarks {
  std::uint64_t line_ends;
  std::uint64_t trailing_blanks;  // "\n" after a blank
  std::uint64_t word_ends;        // word ends after one of the letter pairs
};

// Whether the four bytes before a word end are the last letters of a
// keyword or of "interface": the only word ends at which the line test can
// find something.
bool ends_a_sought_word(const char* four) {
  std::uint32_t tail = folded_four(four);
  return tail == TAIL_SUBROUTINE || tail == TAIL_FUNCTION || tail == TAIL_PROGRAM || tail == TAIL_DATA ||
         tail == TAIL_INTERFACE;
}

// The line test at one such word end, `at`, of the line at `line_start`:
// whether the header filter finds a keyword that ends there, or the line
// is an interface statement. Every place where the filter can find one is
// such a word end, so the line needs the exact path exactly when one of its
// word ends says so.
bool word_end_needs_exact_path(const char* text, std::size_t length, std::size_t line_start, std::size_t at) {
  const char* line = text + line_start;
  // Only a statement line, columns 1 to 6 blank, can hold either; a line of
  // fewer bytes has its line end there.
  if (length - line_start < 6 || std::memcmp(line, "      ", 6) != 0) return false;
  std::uint32_t tail = folded_four(text + at - 4);
  if (tail == TAIL_INTERFACE) {
    const void* line_end = std::memchr(text + at, '\n', length - at);
    if (line_end == nullptr) return true;
    int n = static_cast<int>(static_cast<const char*>(line_end) - line);
    return classify_interface_statement(line, n) != InterfaceStatement::Other;
  }
  if (text[at] != ' ' && text[at] != '\n') return false;  // a keyword ends with a blank, or with the text
  const char* tail_start = text + at - 4;
  if (!(tail == TAIL_SUBROUTINE || tail == TAIL_FUNCTION || tail == TAIL_PROGRAM ||
        (tail == TAIL_DATA && block_before(line + 6, tail_start))))
    return false;
  // A keyword after an apostrophe, as in a message text, is no header's.
  // Columns 1 to 6 are blank and the tail is not, so the search ends in
  // the line.
  return first_guarding_quote(line + 6, tail_start - 6) == nullptr;
}

// The whole scan, built once for each way of classifying a block with the
// classification inlined, so that its constants stay in registers.
template <BlockBytes (*classify)(const char*)>
std::size_t scan(const char* text, std::size_t length) {
  std::size_t done = 0;           // the whole lines that need no change
  alignas(16) char copy[BLOCK];
  std::uint64_t blank_before_block = 0;   // the byte before the block is a blank
  std::uint64_t letter_before_block = 0;   // ... or one of the last letters
  std::uint64_t seconds_before_block = 0;  // which of the two bytes before it are one of the letters before them
  for (std::size_t base = 0; base < length; base += BLOCK) {
    const char* block = text + base;
    if (length - base < BLOCK) {
      // The last block is looked at in a copy with NUL bytes after the text,
      // so no load leaves the text.
      std::memset(copy, 0, sizeof copy);
      std::memcpy(copy, block, length - base);
      block = copy;
    }
    BlockBytes bytes = classify(block);
    BlockMarks marks{bytes.line_ends, bytes.line_ends & (bytes.blanks << 1 | blank_before_block),
                     bytes.word_ends & (bytes.letters << 1 | letter_before_block) &
                         (bytes.seconds << 2 | seconds_before_block)};
    blank_before_block = bytes.blanks >> 63;
    letter_before_block = bytes.letters >> 63;
    seconds_before_block = bytes.seconds >> 62;
    // Too long: more than LINE_WIDTH bytes from the last line end to the
    // first one in this block, or to the end of the block.
    std::size_t first_end = base + (marks.line_ends != 0 ? static_cast<std::size_t>(std::countr_zero(marks.line_ends))
                                                          : BLOCK);
    if (first_end - done > static_cast<std::size_t>(chars::LINE_WIDTH)) return done;

    std::uint64_t stops = marks.trailing_blanks;
    for (std::uint64_t ends = marks.word_ends; ends != 0; ends &= ends - 1) {
      std::uint64_t bit = ends & -ends;
      if ((stops & (bit - 1)) != 0) break;  // an earlier line stops the run already
      std::size_t at = base + static_cast<std::size_t>(std::countr_zero(ends));
      if (at >= length) break;  // the NUL bytes after the text
      if (at < 4 || !ends_a_sought_word(text + at - 4)) continue;
      std::uint64_t ends_before = marks.line_ends & (bit - 1);
      std::size_t line_start =
          ends_before != 0 ? base + 64 - static_cast<std::size_t>(std::countl_zero(ends_before)) : done;
      if (word_end_needs_exact_path(text, length, line_start, at)) {
        stops |= bit;
        break;
      }
    }
    if (stops != 0) {
      std::uint64_t ends_before = marks.line_ends & ((stops & -stops) - 1);
      return ends_before != 0 ? base + 64 - static_cast<std::size_t>(std::countl_zero(ends_before)) : done;
    }
    if (marks.line_ends != 0) done = base + 64 - static_cast<std::size_t>(std::countl_zero(marks.line_ends));
  }
  return done;
}

__attribute__((flatten)) std::size_t scan_narrow(const char* text, std::size_t length) { return scan<classify_block>(text, length); }

#if defined(UNITSPLIT_WIDE_CLASSIFY)
__attribute__((target("avx2"), flatten)) std::size_t scan_wide(const char* text, std::size_t length) {
  return scan<classify_block_wide>(text, length);
}
#endif
#endif

}  // namespace

// Lines are tested 64 bytes at a time. A line needs the exact path when it
// is longer than LINE_WIDTH, ends with a blank, or holds a header keyword or
// an interface statement; every such keyword or statement ends with one of
// the marked word ends, so only the lines with a marked word end whose four
// bytes before it fit are tested whole.
std::size_t unchanged_lines(const char* text, std::size_t length) {
#if defined(UNITSPLIT_WIDE_CLASSIFY)
  if (wide_classes_available()) return scan_wide(text, length);
#endif
#if defined(__SSE2__)
  return scan_narrow(text, length);
#else
  return unchanged_lines_one_by_one(text, length);
#endif
}

}  // namespace splitter
