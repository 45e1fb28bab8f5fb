#pragma once
// The byte classes that the plain lines are read off, 64 bytes at a time,
// bit i of each mask for the byte at i: line feeds, blanks and `!` for
// every block, and for the 64 bytes from a code line's first byte on its
// name bytes (letters, digits, `_`), its code markers (quotes, `!`, `&`,
// `;`, the line feed and the carriage return) and its parentheses. In the
// AVX2 form alone: with SSE2 the masks cost more than reading the lines one
// by one.

#include <cstdint>

#include "byte_classes.hpp"

#if defined(UNITSPLIT_WIDE_CLASSIFY)

namespace splitter::free_form {

struct LineMasks {
  std::uint64_t line_feeds;
  std::uint64_t blanks;
  std::uint64_t bangs;
};

// Of the 64 bytes from a code line's first byte on.
struct WordMasks {
  std::uint64_t names;
  std::uint64_t markers;
  std::uint64_t parentheses;
};

// Every machine with AVX2 also counts bits in one instruction.
#define UNITSPLIT_WIDE_TARGET __attribute__((target("avx2,popcnt")))

// The constants of the wide form, each 32 bytes. They are defined apart
// (line_masks.cpp) so that they are read from memory: known here, they
// would be built in registers again for every block.
struct alignas(32) WideConstants {
  char line_feed[32];
  char space[32];
  char tab[32];
  char bang[32];
  char low_halves[32];
  char high_halves[32];
  char low_nibble[32];
  char marker_bits[32];
  char name_bits[32];
};
extern const WideConstants WIDE_CONSTANTS;

struct WideMasks {
  UNITSPLIT_WIDE_TARGET static LineMasks lines(const char* block) {
    const __m256i line_feed = constant(WIDE_CONSTANTS.line_feed);
    const __m256i space = constant(WIDE_CONSTANTS.space);
    const __m256i tab = constant(WIDE_CONSTANTS.tab);
    const __m256i bang = constant(WIDE_CONSTANTS.bang);
    __m256i v0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(block));
    __m256i v1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(block + 32));
    LineMasks masks;
    masks.line_feeds = bits_of(_mm256_cmpeq_epi8(v0, line_feed)) | bits_of(_mm256_cmpeq_epi8(v1, line_feed)) << 32;
    masks.blanks = bits_of(_mm256_or_si256(_mm256_cmpeq_epi8(v0, space), _mm256_cmpeq_epi8(v0, tab))) |
                   bits_of(_mm256_or_si256(_mm256_cmpeq_epi8(v1, space), _mm256_cmpeq_epi8(v1, tab))) << 32;
    masks.bangs = bits_of(_mm256_cmpeq_epi8(v0, bang)) | bits_of(_mm256_cmpeq_epi8(v1, bang)) << 32;
    return masks;
  }

  // By a lookup of each half-byte: a class holds the bytes whose halves
  // both have its bit (line_masks.cpp has the tables).
  UNITSPLIT_WIDE_TARGET static WordMasks words(const char* at) {
    const __m256i low_halves = constant(WIDE_CONSTANTS.low_halves);
    const __m256i high_halves = constant(WIDE_CONSTANTS.high_halves);
    const __m256i low_nibble = constant(WIDE_CONSTANTS.low_nibble);
    const __m256i marker_bits = constant(WIDE_CONSTANTS.marker_bits);
    const __m256i name_bits = constant(WIDE_CONSTANTS.name_bits);
    const __m256i zero = _mm256_setzero_si256();
    __m256i v0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at));
    __m256i v1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at + 32));
    // A byte from 0x80 on finds 0 in the low lookup.
    __m256i high0 = _mm256_and_si256(_mm256_srli_epi16(v0, 4), low_nibble);
    __m256i high1 = _mm256_and_si256(_mm256_srli_epi16(v1, 4), low_nibble);
    __m256i classes0 = _mm256_and_si256(_mm256_shuffle_epi8(low_halves, v0), _mm256_shuffle_epi8(high_halves, high0));
    __m256i classes1 = _mm256_and_si256(_mm256_shuffle_epi8(low_halves, v1), _mm256_shuffle_epi8(high_halves, high1));
    WordMasks masks;
    masks.names = ~(bits_of(_mm256_cmpeq_epi8(_mm256_and_si256(classes0, name_bits), zero)) |
                    bits_of(_mm256_cmpeq_epi8(_mm256_and_si256(classes1, name_bits), zero)) << 32);
    masks.markers = ~(bits_of(_mm256_cmpeq_epi8(_mm256_and_si256(classes0, marker_bits), zero)) |
                      bits_of(_mm256_cmpeq_epi8(_mm256_and_si256(classes1, marker_bits), zero)) << 32);
    // The parentheses' bit moved to the top of its byte: a 16-bit shift
    // moves no other bit there.
    masks.parentheses =
        bits_of(_mm256_slli_epi16(classes0, 4)) | bits_of(_mm256_slli_epi16(classes1, 4)) << 32;
    return masks;
  }

  UNITSPLIT_WIDE_TARGET static std::size_t ones(std::uint64_t bits) {
    return static_cast<std::size_t>(__builtin_popcountll(bits));
  }

 private:
  UNITSPLIT_WIDE_TARGET static std::uint64_t bits_of(__m256i v) {
    return static_cast<std::uint64_t>(static_cast<std::uint32_t>(_mm256_movemask_epi8(v)));
  }
  UNITSPLIT_WIDE_TARGET static __m256i constant(const char (&bytes)[32]) {
    return _mm256_load_si256(reinterpret_cast<const __m256i*>(bytes));
  }
};

}  // namespace splitter::free_form

#endif
