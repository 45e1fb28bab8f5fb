#include "header.hpp"

#include <bit>
#include <cstdint>
#include <cstring>

#include "byte_classes.hpp"
#include "chars.hpp"
#include "word_tails.hpp"

namespace splitter {
namespace {

struct Keyword {
  const char* text;
  int length;
  UnitKind kind;
};

// Tried in this order; the first one found anywhere in the line wins.
constexpr Keyword KEYWORDS[] = {
    {"subroutine ", 11, UnitKind::Subroutine},
    {"function ", 9, UnitKind::Function},
    {"program ", 8, UnitKind::Program},
    {"block data ", 11, UnitKind::BlockData},
};

constexpr char QUOTE = '\'';
constexpr int GUARD_FIRST = 7;

// "end subroutine foo" and "endfunction f" close a unit; taking them as
// headers would reopen the unit's file and replace its body with one line.
bool closes_a_unit(const char* normalised, int match) {
  int prefix = match - 1;
  if (prefix == 3) return std::memcmp(normalised, "end", 3) == 0;
  if (prefix == 4) return std::memcmp(normalised, "end ", 4) == 0;
  return false;
}

constexpr std::uint64_t EIGHT_BLANKS = 0x2020202020202020ull;
constexpr std::uint64_t LOW_BITS = 0x7F7F7F7F7F7F7F7Full;

// The high bit of every blank among eight bytes: a blank becomes a zero
// byte, and only a zero byte keeps its high bit clear through the addition
// and the or.
inline std::uint64_t blank_bits(std::uint64_t word) {
  std::uint64_t zeroed = word ^ EIGHT_BLANKS;
  return ~(((zeroed & LOW_BITS) + LOW_BITS) | zeroed | LOW_BITS);
}

// The first apostrophe of the statement with six non-blanks or more before
// it, looked for before `end`, or null. Lower-casing and compression keep
// every non-blank and its order, so in the normalised line it stands at
// position 7 or later and before every keyword that starts after it: the
// guard rejects each of them.
const char* first_guarding_quote(const char* statement, const char* end) {
  int nonblanks = 0;
  const char* at = statement;
  while (at < end && nonblanks < 6) nonblanks += *at++ != ' ';
  if (nonblanks < 6) return nullptr;
  return static_cast<const char*>(std::memchr(at, QUOTE, static_cast<std::size_t>(end - at)));
}

// Case-blind: setting bit 5 turns only "A".."Z" into the letters sought.
bool letters_at(const char* at, const char* word, int length) {
  for (int i = 0; i < length; ++i)
    if ((at[i] | 0x20) != word[i]) return false;
  return true;
}

// Where the keyword whose last four letters start at `tail_start` begins,
// when the letters before them are the rest of it; null when they are not.
// The raw form of every keyword but "block data" is its letters alone;
// there, one blank or more stand between the two words.
const char* keyword_start(const char* statement, const char* tail_start, std::uint32_t tail) {
  auto before = [&](const char* rest, int length) -> const char* {
    if (tail_start - statement < length || !letters_at(tail_start - length, rest, length)) return nullptr;
    return tail_start - length;
  };
  if (tail == TAIL_SUBROUTINE) return before("subrou", 6);
  if (tail == TAIL_FUNCTION) return before("func", 4);
  if (tail == TAIL_PROGRAM) return before("pro", 3);
  if (tail != TAIL_DATA) return nullptr;
  const char* at = tail_start;
  if (at == statement || at[-1] != ' ') return nullptr;
  while (at > statement && at[-1] == ' ') --at;
  if (at - statement < 5 || !letters_at(at - 5, "block", 5)) return nullptr;
  return at - 5;
}

}  // namespace

// The occurrence is taken as the normalised line would show it: after an
// apostrophe the guard rejects it, and after "end" alone (blanks around it
// compress to "end" or "end ") it closes a unit.
bool keyword_may_make_header(const char* statement, const char* tail_start, std::uint32_t tail) {
  const char* keyword = keyword_start(statement, tail_start, tail);
  if (keyword == nullptr) return false;
  if (first_guarding_quote(statement, keyword) != nullptr) return false;
  const char* at = statement;
  while (at < keyword && *at == ' ') ++at;
  if (keyword - at < 3 || !letters_at(at, "end", 3)) return true;
  at += 3;
  while (at < keyword && *at == ' ') ++at;
  return at != keyword;
}

// Lower-casing and blank compression leave every run of non-blanks as it
// is, and every keyword ends with a blank. So a keyword can be found only
// where the statement has one keyword's last four letters just before a blank
// or at its end; a line without such a place is spared the normalisation.
bool may_be_header(const char* line, int raw_length) {
  if (raw_length <= 6) return false;
  if (std::memcmp(line, "      ", 6) != 0) return false;
  const char* statement = line + 6;
  const char* end = line + raw_length;
  auto ends_a_keyword = [&](const char* at) {
    // The letter before the blank first: most blanks follow another letter
    // or a blank.
    char last = static_cast<char>(at[-1] | 0x20);
    if (last != 'e' && last != 'n' && last != 'm' && last != 'a') return false;
    return keyword_may_make_header(statement, at - 4, folded_four(at - 4));
  };
  if (end - statement < 4) return false;
  if (ends_a_keyword(end)) return true;
#if defined(__SSE2__)
  if (raw_length < 2 * static_cast<int>(BLOCK)) {
    // The word ends after one of the letter pairs that end a keyword, found
    // as the line scan finds them, in a copy with NUL bytes around the text;
    // a keyword ends with a blank.
    alignas(32) char copy[2 + 2 * BLOCK];
    std::memset(copy, 0, sizeof copy);
    std::memcpy(copy + 2, line, static_cast<std::size_t>(raw_length));
    BlockEvents events[2];
    two_block_events(copy + 2, events);
    for (int half = 0; half < 2; ++half)
      for (std::uint64_t ends = events[half].stops; ends != 0; ends &= ends - 1) {
        int at = half * static_cast<int>(BLOCK) + std::countr_zero(ends);
        if (at >= 10 && copy[2 + at] == ' ' && ends_a_keyword(line + at)) return true;
      }
    return false;
  }
#endif
  const char* at = statement + 4;
  if constexpr (std::endian::native == std::endian::little) {
    for (; end - at >= 8; at += 8) {
      std::uint64_t word;
      std::memcpy(&word, at, 8);
      for (std::uint64_t blanks = blank_bits(word); blanks != 0; blanks &= blanks - 1)
        if (ends_a_keyword(at + std::countr_zero(blanks) / 8)) return true;
    }
  }
  for (; at < end; ++at)
    if (*at == ' ' && ends_a_keyword(at)) return true;
  return false;
}

HeaderVerdict recognise_header(const char* source_line, char* normalised, int raw_length) {
  using chars::LINE_WIDTH;
  if (!may_be_header(source_line, raw_length)) return {};

  std::memcpy(normalised, source_line, LINE_WIDTH);
  chars::CUTOL(normalised, raw_length);  // the blanks after the text stay as they are
  chars::SPACES(normalised, LINE_WIDTH, 1);

  // Every keyword holds a letter and ends with a blank, so no occurrence can
  // end beyond the first blank after the text: searching up to there finds
  // exactly what a search of the whole line finds.
  int text_length = chars::LENOCC(normalised, LINE_WIDTH);
  int searched = text_length < LINE_WIDTH ? text_length + 1 : LINE_WIDTH;
  for (const Keyword& keyword : KEYWORDS) {
    int match = chars::INDEXB(normalised, searched, keyword.text, keyword.length);
    if (match == 0) continue;
    if (match >= GUARD_FIRST &&
        std::memchr(normalised + GUARD_FIRST - 1, QUOTE,
                    static_cast<std::size_t>(match - GUARD_FIRST + 1)) != nullptr)
      return {};
    if (closes_a_unit(normalised, match)) return {};
    return {true, match + keyword.length, keyword.kind};
  }
  return {};
}

}  // namespace splitter
