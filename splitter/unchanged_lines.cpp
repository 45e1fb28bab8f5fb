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

// The bits set in `bits`. Not std::popcount: where the instruction is not
// assumed it becomes a call into the compiler's run-time library, and the
// binary needs the C library alone.
std::size_t ones_in(std::uint64_t bits) {
  bits -= (bits >> 1) & 0x5555555555555555ull;
  bits = (bits & 0x3333333333333333ull) + ((bits >> 2) & 0x3333333333333333ull);
  bits = (bits + (bits >> 4)) & 0x0F0F0F0F0F0F0F0Full;
  return static_cast<std::size_t>((bits * 0x0101010101010101ull) >> 56);
}

// Pieces are gathered here; a run of whole unchanged lines keeps its bytes.
struct Pieces {
  LinesToPass& lines;
  std::size_t run_start = 0;  // where the current run of unchanged lines starts

  // Room for a line and the run before it, and for the run that ends them;
  // once there is none, the caller is told that more may follow.
  bool full() {
    lines.out_of_room = lines.count + 3 > LinesToPass::ROOM;
    return lines.out_of_room;
  }
  void add(std::size_t length, std::size_t kept) {
    lines.length[lines.count] = length;
    lines.kept[lines.count] = kept;
    ++lines.count;
  }
  // The run up to `end`, then the line of `length` bytes from there.
  void add_line(std::size_t end, std::size_t length, std::size_t kept) {
    if (end > run_start) add(end - run_start, end - run_start);
    add(length, kept);
    run_start = end + length;
  }
  // The run up to `end`, which has `line_ends` line ends before it: the
  // last piece.
  void end_run(std::size_t end, std::size_t line_ends) {
    if (end > run_start) add(end - run_start, end - run_start);
    run_start = end;
    lines.line_ends = line_ends;
  }
};

// A line longer than LINE_WIDTH at `line`, `rest` bytes of text from it:
// the bytes of it with its line end and those of its field's text, or 0
// when it is not whole in the text or its field needs the exact path. The
// cut can end a word where the line did not, so the field gets the header
// and interface tests of the exact path.
std::size_t cut_line(const char* line, std::size_t rest, std::size_t* kept) {
  const void* line_end = std::memchr(line, '\n', rest);
  if (line_end == nullptr) return 0;
  std::size_t bytes = static_cast<std::size_t>(static_cast<const char*>(line_end) - line);
  if (bytes <= static_cast<std::size_t>(chars::LINE_WIDTH)) return 0;
  int field = chars::LENOCC(line, chars::LINE_WIDTH);
  if (may_be_header(line, field) || classify_interface_statement(line, field) != InterfaceStatement::Other) return 0;
  *kept = static_cast<std::size_t>(field);
  return bytes + 1;
}

#if !defined(__SSE2__)
// The whole test of one line of `bytes` bytes (its line end not counted).
bool needs_exact_path(const char* line, std::size_t bytes) {
  if (bytes > static_cast<std::size_t>(chars::LINE_WIDTH)) return true;
  if (bytes > 0 && line[bytes - 1] == ' ') return true;
  // Its length is its LENOCC now. Only a statement line, columns 1 to 6
  // blank, can be a header or an interface statement.
  int n = static_cast<int>(bytes);
  // A carriage return before the line end is none of the tested text.
  if (n > 0 && line[n - 1] == '\r') n = chars::LENOCC(line, n - 1);
  if (n > 6 && std::memcmp(line, "      ", 6) == 0) {
    if (may_be_header(line, n)) return true;
    if (classify_interface_statement(line, n) != InterfaceStatement::Other) return true;
  }
  return false;
}

void unchanged_lines_one_by_one(const char* text, std::size_t length, Pieces& pieces) {
  std::size_t done = 0;
  std::size_t lines = 0;
  while (done < length) {
    const char* line = text + done;
    const void* line_end = std::memchr(line, '\n', length - done);
    if (line_end == nullptr) break;
    std::size_t bytes = static_cast<std::size_t>(static_cast<const char*>(line_end) - line);
    if (needs_exact_path(line, bytes)) break;
    done += bytes + 1;
    ++lines;
  }
  pieces.end_run(done, lines);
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
    // A carriage return before the line end is none of the tested text.
    if (n > 0 && line[n - 1] == '\r') n = chars::LENOCC(line, n - 1);
    return classify_interface_statement(line, n) != InterfaceStatement::Other;
  }
  // A keyword ends with a blank, or with the text: at its line end, or at a
  // carriage return just before it.
  bool before_line_end = text[at] == '\r' && (at + 1 >= length || text[at + 1] == '\n');
  if (text[at] != ' ' && text[at] != '\n' && !before_line_end) return false;
  return keyword_may_make_header(line + 6, text + at - 4, tail);
}

// The whole scan, built once for each way of finding a block's events with
// that function inlined, so that its constants stay in registers.
template <typename Carry, BlockEvents (*events_of)(const char*, Carry&), bool COUNTING>
void scan(const char* text, std::size_t length, Pieces& pieces) {
  Carry carry{};  // what the text holds before the block: nothing at first
  std::size_t done = 0;  // the whole lines looked at
  std::size_t lines = 0;  // and how many they are
  // The last block, which runs past the text, is looked at in a copy, and
  // so is the first one when the block's events are found with loads of the
  // two bytes before it: NUL bytes outside the text, which make no event.
  alignas(32) char copy[2 + BLOCK];
  for (std::size_t base = 0; base < length;) {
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
    // first one in this block, or to the end of the block. The scan starts
    // again after it; at a line start no carry is needed, as the line end
    // before it makes no event.
    std::size_t first_end =
        base + (events.line_ends != 0 ? static_cast<std::size_t>(std::countr_zero(events.line_ends)) : BLOCK);
    if (first_end - done > static_cast<std::size_t>(chars::LINE_WIDTH)) {
      std::size_t kept = 0;
      if (pieces.full()) break;
      std::size_t bytes = cut_line(text + done, length - done, &kept);
      if (bytes == 0) break;
      pieces.add_line(done, bytes, kept);
      done += bytes;
      ++lines;
      base = done;
      carry = Carry{};
      continue;
    }

    for (std::uint64_t stops = events.stops; stops != 0; stops &= stops - 1) {
      std::size_t at = base + static_cast<std::size_t>(std::countr_zero(stops));
      if (at >= length) break;
      std::uint64_t ends_before = events.line_ends & ((stops & -stops) - 1);
      std::size_t line_start =
          ends_before != 0 ? base + 64 - static_cast<std::size_t>(std::countl_zero(ends_before)) : done;
      // A line end after a blank: a line to be trimmed, each of whose word
      // ends has been found to need nothing more. Otherwise a word end that
      // may close a sought word.
      if (text[at] == '\n' && text[at - 1] == ' ') {
        if (!pieces.lines.fields) continue;
        if (pieces.full()) return pieces.end_run(line_start, COUNTING ? lines + ones_in(ends_before) : 0);
        pieces.add_line(line_start, at + 1 - line_start,
                        static_cast<std::size_t>(chars::LENOCC(text + line_start, static_cast<int>(at - line_start))));
      } else if (at >= 4 && ends_a_sought_word(text + at - 4) &&
                 word_end_needs_exact_path(text, length, line_start, at)) {
        return pieces.end_run(line_start, COUNTING ? lines + ones_in(ends_before) : 0);
      }
    }
    if (events.line_ends != 0) {
      done = base + 64 - static_cast<std::size_t>(std::countl_zero(events.line_ends));
      if (COUNTING) lines += ones_in(events.line_ends);
    }
    base += BLOCK;
  }
  pieces.end_run(done, lines);
}

// The SSE2 form reads the two bytes before each block itself.
struct NoCarry {
  static constexpr bool READS_BEFORE = true;
};
BlockEvents block_events_narrow(const char* block, NoCarry&) { return block_events(block); }

__attribute__((flatten)) void scan_narrow(const char* text, std::size_t length, Pieces& pieces) {
  if (pieces.lines.counting)
    scan<NoCarry, block_events_narrow, true>(text, length, pieces);
  else
    scan<NoCarry, block_events_narrow, false>(text, length, pieces);
}

#if defined(UNITSPLIT_WIDE_CLASSIFY)
__attribute__((target("avx2"), flatten)) void scan_wide(const char* text, std::size_t length, Pieces& pieces) {
  if (pieces.lines.counting)
    scan<BlockCarry, block_events_wide, true>(text, length, pieces);
  else
    scan<BlockCarry, block_events_wide, false>(text, length, pieces);
}
#endif
#endif

// Lines are tested 64 bytes at a time. A line ends a run of unchanged lines
// when it is longer than LINE_WIDTH, ends with a blank, or may hold a header
// keyword or an interface statement; every such keyword or statement ends
// with one of the marked word ends, so only the lines with a marked word end
// whose four bytes before it fit are tested whole. The first two kinds go
// over as pieces of their own unless their field needs the exact path.
void scan_lines(const char* text, std::size_t length, Pieces& pieces) {
#if defined(UNITSPLIT_WIDE_CLASSIFY)
  if (wide_classes_available()) return scan_wide(text, length, pieces);
#endif
#if defined(__SSE2__)
  scan_narrow(text, length, pieces);
#else
  unchanged_lines_one_by_one(text, length, pieces);
#endif
}

}  // namespace

void lines_to_pass(const char* text, std::size_t length, LinesToPass& lines) {
  lines.count = 0;
  lines.out_of_room = false;
  Pieces pieces{lines};
  scan_lines(text, length, pieces);
}

}  // namespace splitter
