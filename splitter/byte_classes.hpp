#pragma once
// Classes of the bytes of a block of 64 that the line filters need, found
// with vector compares: bit i of each mask for the byte at i. The SSE2 form
// is there on every x86-64 machine; the AVX2 form is chosen at run time.

#include <cstddef>
#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace splitter {

constexpr std::size_t BLOCK = 64;

// "x | 0x2C" is "m" for A, E, I, M and their lower case only, and "x | 0x20"
// is "n" for N and n only; "x | 0x21" is "o" for N, O, n and o only, "x | 0x22"
// is "c" for A, B, C and their lower case only.
inline __m128i last_letters(__m128i bytes) {
  return _mm_or_si128(_mm_cmpeq_epi8(_mm_or_si128(bytes, _mm_set1_epi8(0x2C)), _mm_set1_epi8('m')),
                      _mm_cmpeq_epi8(_mm_or_si128(bytes, _mm_set1_epi8(0x20)), _mm_set1_epi8('n')));
}

inline __m128i letters_before_last(__m128i bytes) {
  return _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(_mm_or_si128(bytes, _mm_set1_epi8(0x21)), _mm_set1_epi8('o')),
                                   _mm_cmpeq_epi8(_mm_or_si128(bytes, _mm_set1_epi8(0x22)), _mm_set1_epi8('c'))),
                      _mm_cmpeq_epi8(_mm_or_si128(bytes, _mm_set1_epi8(0x20)), _mm_set1_epi8('t')));
}

// What the scan for unchanged lines needs of a block of 64, bit i for the
// byte at i: the line ends, and the places where a line may stop the run of
// unchanged lines: a line end after a blank, and a word end (blank, CR or
// line end) after one of the letter pairs that end a sought word ("ne",
// "on", "am", "ta", "ce", with a few more pairs in the same classes). The
// two bytes before the block are read too.
struct BlockEvents {
  std::uint64_t line_ends;
  std::uint64_t stops;
};

inline BlockEvents block_events(const char* block) {
  BlockEvents events{0, 0};
  for (int part = 0; part < 4; ++part) {
    const char* at = block + 16 * part;
    __m128i here = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
    __m128i last = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at - 1));
    __m128i second = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at - 2));
    __m128i line_end = _mm_cmpeq_epi8(here, _mm_set1_epi8('\n'));
    __m128i word_end = _mm_or_si128(_mm_or_si128(line_end, _mm_cmpeq_epi8(here, _mm_set1_epi8(' '))),
                                    _mm_cmpeq_epi8(here, _mm_set1_epi8('\r')));
    __m128i trailing = _mm_and_si128(line_end, _mm_cmpeq_epi8(last, _mm_set1_epi8(' ')));
    __m128i pair_end = _mm_and_si128(word_end, _mm_and_si128(last_letters(last), letters_before_last(second)));
    __m128i stop = _mm_or_si128(trailing, pair_end);
    int shift = 16 * part;
    events.line_ends |= static_cast<std::uint64_t>(static_cast<std::uint32_t>(_mm_movemask_epi8(line_end))) << shift;
    events.stops |= static_cast<std::uint64_t>(static_cast<std::uint32_t>(_mm_movemask_epi8(stop))) << shift;
  }
  return events;
}

// UNITSPLIT_NARROW_CLASSES builds the SSE2 form alone, so that it can be
// tested on a machine that has AVX2.
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__)) && !defined(UNITSPLIT_NARROW_CLASSES)
#define UNITSPLIT_WIDE_CLASSIFY 1
// Thirty-two bytes at a time, each classified by a lookup of its low and of
// its high half-byte: a class holds the bytes whose halves both have its
// bit. The word ends and the letters come out wider than above (the word
// ends also hold NUL, "*" and "-"; the letters before the last ones also
// hold d, q, s, "^", "_", "~" and DEL), which only makes more word ends
// worth the closer look.
constexpr char WORD_END = static_cast<char>(0x80);
constexpr char LAST = 0x40;
constexpr char BEFORE = 0x20;

// The classes of each of 32 bytes.
__attribute__((target("avx2"))) inline __m256i half_byte_classes(__m256i bytes) {
  // Low half: 0 blank and NUL, 1 a and q, 3 c and s, 4 t and d, 5 e, A "\n"
  // and "*", D CR, "-" and m, E n and "^", F o and "_".
  const __m256i low_halves = _mm256_setr_epi8(
      WORD_END, LAST | BEFORE, 0, BEFORE, BEFORE, LAST, 0, 0, 0, 0, WORD_END, 0, 0, WORD_END | LAST, LAST | BEFORE,
      BEFORE, WORD_END, LAST | BEFORE, 0, BEFORE, BEFORE, LAST, 0, 0, 0, 0, WORD_END, 0, 0, WORD_END | LAST,
      LAST | BEFORE, BEFORE);
  // High half: 0 and 2 the word ends, 4 and 6 the letters from A and a on,
  // 5 and 7 those from P and p on.
  const __m256i high_halves = _mm256_setr_epi8(
      WORD_END, 0, WORD_END, 0, LAST | BEFORE, BEFORE, LAST | BEFORE, BEFORE, 0, 0, 0, 0, 0, 0, 0, 0, WORD_END, 0,
      WORD_END, 0, LAST | BEFORE, BEFORE, LAST | BEFORE, BEFORE, 0, 0, 0, 0, 0, 0, 0, 0);
  __m256i high = _mm256_and_si256(_mm256_srli_epi16(bytes, 4), _mm256_set1_epi8(0x0F));
  // A byte from 0x80 on finds 0 in the low lookup.
  return _mm256_and_si256(_mm256_shuffle_epi8(low_halves, bytes), _mm256_shuffle_epi8(high_halves, high));
}

#endif

#if defined(UNITSPLIT_WIDE_CLASSIFY)
// The same events thirty-two bytes at a time, the letters and word ends
// found by the lookups above (a few more word ends and pairs, which only
// make more places worth the closer look). The bytes before each part, and
// their classes, come from the part before, kept in `BlockCarry`: no load
// reaches before the block.
struct BlockCarry {
  static constexpr bool READS_BEFORE = false;
  __m256i bytes;
  __m256i classes;
};

__attribute__((target("avx2"))) inline BlockEvents block_events_wide(const char* block, BlockCarry& carry) {
  BlockEvents events{0, 0};
  for (int part = 0; part < 2; ++part) {
    __m256i here = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(block + 32 * part));
    __m256i classes = half_byte_classes(here);
    // Byte i of these is byte i - 1 (or i - 2) of the text: the shifts work
    // within halves of 16 bytes, so each half takes the 16 bytes before it.
    __m256i bytes_before = _mm256_permute2x128_si256(carry.bytes, here, 0x21);
    __m256i classes_before = _mm256_permute2x128_si256(carry.classes, classes, 0x21);
    __m256i last = _mm256_alignr_epi8(here, bytes_before, 15);
    __m256i last_classes = _mm256_alignr_epi8(classes, classes_before, 15);
    __m256i second_classes = _mm256_alignr_epi8(classes, classes_before, 14);
    carry = {here, classes};
    __m256i line_end = _mm256_cmpeq_epi8(here, _mm256_set1_epi8('\n'));
    __m256i trailing = _mm256_and_si256(line_end, _mm256_cmpeq_epi8(last, _mm256_set1_epi8(' ')));
    // Each class bit moved to the top of its byte: a 16-bit shift moves no
    // other bit there.
    __m256i pair_end = _mm256_and_si256(
        classes, _mm256_and_si256(_mm256_slli_epi16(last_classes, 1), _mm256_slli_epi16(second_classes, 2)));
    int shift = 32 * part;
    events.line_ends |= static_cast<std::uint64_t>(static_cast<std::uint32_t>(_mm256_movemask_epi8(line_end)))
                        << shift;
    events.stops |= static_cast<std::uint64_t>(
                        static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_or_si256(trailing, pair_end))))
                    << shift;
  }
  return events;
}
#endif

#if defined(UNITSPLIT_WIDE_CLASSIFY)
// Whether this machine has the instructions of the wider form; asked of the
// processor once.
bool wide_classes_available();
#endif

// The events of the two blocks at `blocks`, the first one the start of the
// text, in either form, whichever the machine has: the header filter's look
// at one line. The two bytes before `blocks` must be readable.
void two_block_events(const char* blocks, BlockEvents events[2]);

}  // namespace splitter
#endif
