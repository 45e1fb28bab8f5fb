#include "unchanged_lines.hpp"

#include <bit>
#include <cstdint>
#include <cstring>

#include "chars.hpp"
#include "header.hpp"
#include "interface_block.hpp"
#include "text_field.hpp"
#include "word_tails.hpp"
#include "byte_classes.hpp"

namespace splitter {
namespace {

// Where a run of unchanged lines ends, and why: at a line to be trimmed only
// (its line end at `line_end`), at a line that is too long or runs past the
// text, or at one that needs the closer look of the exact path (or the text
// ends).
struct RunEnd {
  enum Kind { Trim, Cut, Closer };
  std::size_t unchanged;
  Kind kind;
  std::size_t line_end;
};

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

RunEnd unchanged_lines_one_by_one(const char* text, std::size_t length) {
  std::size_t done = 0;
  while (done < length) {
    const char* line = text + done;
    const void* line_end = std::memchr(line, '\n', length - done);
    if (line_end == nullptr) break;
    std::size_t bytes = static_cast<std::size_t>(static_cast<const char*>(line_end) - line);
    if (needs_exact_path(line, bytes)) break;
    done += bytes + 1;
  }
  return {done, RunEnd::Closer, 0};
}
#endif

#if defined(__SSE2__)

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
  return keyword_may_make_header(line + 6, text + at - 4, tail);
}

// The whole scan, built once for each way of finding a block's events with
// that function inlined, so that its constants stay in registers.
template <typename Carry, BlockEvents (*events_of)(const char*, Carry&)>
RunEnd scan(const char* text, std::size_t length) {
  Carry carry{};  // what the text holds before the block: nothing at first
  std::size_t done = 0;  // the whole lines that need no change
  // The last block, which runs past the text, is looked at in a copy, and
  // so is the first one when the block's events are found with loads of the
  // two bytes before it: NUL bytes outside the text, which make no event.
  alignas(32) char copy[2 + BLOCK];
  for (std::size_t base = 0; base < length; base += BLOCK) {
    const char* block = text + base;
    if (length - base < BLOCK) {
      std::memset(copy, 0, sizeof copy);
      if (base > 0) std::memcpy(copy, block - 2, 2);
      std::memcpy(copy + 2, block, length - base);
      block = copy + 2;
    } else if (base == 0 && Carry::READS_BEFORE) {
      copy[0] = copy[1] = 0;
      std::memcpy(copy + 2, block, BLOCK);
      block = copy + 2;
    }
    BlockEvents events = events_of(block, carry);
    // Too long: more than LINE_WIDTH bytes from the last line end to the
    // first one in this block, or to the end of the block.
    std::size_t first_end =
        base + (events.line_ends != 0 ? static_cast<std::size_t>(std::countr_zero(events.line_ends)) : BLOCK);
    if (first_end - done > static_cast<std::size_t>(chars::LINE_WIDTH)) return {done, RunEnd::Cut, 0};

    for (std::uint64_t stops = events.stops; stops != 0; stops &= stops - 1) {
      std::size_t at = base + static_cast<std::size_t>(std::countr_zero(stops));
      if (at >= length) break;
      std::uint64_t ends_before = events.line_ends & ((stops & -stops) - 1);
      std::size_t line_start =
          ends_before != 0 ? base + 64 - static_cast<std::size_t>(std::countl_zero(ends_before)) : done;
      // A line end after a blank: the line is to be trimmed, and each of
      // its word ends has been found to need nothing more. Otherwise a word
      // end that may close a sought word.
      if (text[at] == '\n' && text[at - 1] == ' ') return {line_start, RunEnd::Trim, at};
      if (at >= 4 && ends_a_sought_word(text + at - 4) && word_end_needs_exact_path(text, length, line_start, at))
        return {line_start, RunEnd::Closer, 0};
    }
    if (events.line_ends != 0) done = base + 64 - static_cast<std::size_t>(std::countl_zero(events.line_ends));
  }
  return {done, RunEnd::Closer, 0};
}

// The SSE2 form reads the two bytes before each block itself.
struct NoCarry {
  static constexpr bool READS_BEFORE = true;
};
BlockEvents block_events_narrow(const char* block, NoCarry&) { return block_events(block); }

__attribute__((flatten)) RunEnd scan_narrow(const char* text, std::size_t length) {
  return scan<NoCarry, block_events_narrow>(text, length);
}

#if defined(UNITSPLIT_WIDE_CLASSIFY)
__attribute__((target("avx2"), flatten)) RunEnd scan_wide(const char* text, std::size_t length) {
  return scan<BlockCarry, block_events_wide>(text, length);
}
#endif
#endif

// Lines are tested 64 bytes at a time. A line needs the exact path when it
// is longer than LINE_WIDTH, ends with a blank, or holds a header keyword or
// an interface statement; every such keyword or statement ends with one of
// the marked word ends, so only the lines with a marked word end whose four
// bytes before it fit are tested whole.
RunEnd run_end(const char* text, std::size_t length) {
#if defined(UNITSPLIT_WIDE_CLASSIFY)
  if (wide_classes_available()) return scan_wide(text, length);
#endif
#if defined(__SSE2__)
  return scan_narrow(text, length);
#else
  return unchanged_lines_one_by_one(text, length);
#endif
}

}  // namespace

std::size_t unchanged_lines(const char* text, std::size_t length) { return run_end(text, length).unchanged; }

LinesToPass lines_to_pass(const char* text, std::size_t length) {
  RunEnd end = run_end(text, length);
  LinesToPass lines;
  lines.unchanged = end.unchanged;
  const char* line = text + end.unchanged;
  if (end.kind == RunEnd::Trim) {
    std::size_t bytes = end.line_end - end.unchanged;
    lines.next_line = bytes + 1;
    lines.next_kept = static_cast<std::size_t>(chars::LENOCC(line, static_cast<int>(bytes)));
  } else if (end.kind == RunEnd::Cut) {
    // The field of a line cut at LINE_WIDTH gets the header and interface
    // tests of the exact path: the cut can end a word where the line did not.
    const void* line_end = std::memchr(line, '\n', length - end.unchanged);
    if (line_end == nullptr) return lines;
    std::size_t bytes = static_cast<std::size_t>(static_cast<const char*>(line_end) - line);
    if (bytes <= static_cast<std::size_t>(chars::LINE_WIDTH)) return lines;
    int kept = chars::LENOCC(line, chars::LINE_WIDTH);
    if (may_be_header(line, kept) || classify_interface_statement(line, kept) != InterfaceStatement::Other)
      return lines;
    lines.next_line = bytes + 1;
    lines.next_kept = static_cast<std::size_t>(kept);
  }
  return lines;
}

}  // namespace splitter
