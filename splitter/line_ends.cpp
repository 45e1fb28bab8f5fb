/*
 * Counts the line feeds in a stretch of text, in blocks as wide as the build and the processor
 * allow. The block counters and the closing byte loop share one position, `at`, which each moves
 * past what it has counted. They run from the widest block down to single bytes, as each leaves a
 * rest shorter than its own block for the next.
 */
#include "line_ends.hpp"

#include "byte_classes.hpp"

namespace splitter {
namespace {

#if defined(__SSE2__)
// Sixteen byte counters, each taking -1 per line end, summed before any of
// them can wrap.
std::size_t count_narrow(const char* text, std::size_t length, std::size_t& at) {
  std::size_t count = 0;
  const __m128i line_end = _mm_set1_epi8('\n');
  while (length - at >= 16) {
    __m128i counters = _mm_setzero_si128();
    // A match compares as 0xFF, which is -1, so subtracting it adds one. After 255 rounds a
    // counter can stand at 255, and one more match would bring it back to 0.
    for (int round = 0; round < 255 && length - at >= 16; ++round, at += 16) {
      __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + at));
      counters = _mm_sub_epi8(counters, _mm_cmpeq_epi8(bytes, line_end));
    }
    __m128i sums = _mm_sad_epu8(counters, _mm_setzero_si128());
    // Each half sums eight counters, at most 8 * 255 = 2040, so its low 32 bits hold all of it.
    count += static_cast<std::size_t>(_mm_cvtsi128_si32(sums)) +
             static_cast<std::size_t>(_mm_cvtsi128_si32(_mm_srli_si128(sums, 8)));
  }
  return count;
}
#endif

#if defined(UNITSPLIT_WIDE_CLASSIFY)
// The same with thirty-two counters, two sets of them in turn.
__attribute__((target("avx2"))) std::size_t count_wide(const char* text, std::size_t length, std::size_t& at) {
  std::size_t count = 0;
  const __m256i line_end = _mm256_set1_epi8('\n');
  while (length - at >= 64) {
    __m256i first = _mm256_setzero_si256();
    __m256i second = _mm256_setzero_si256();
    for (int round = 0; round < 255 && length - at >= 64; ++round, at += 64) {
      __m256i one = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(text + at));
      __m256i two = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(text + at + 32));
      first = _mm256_sub_epi8(first, _mm256_cmpeq_epi8(one, line_end));
      second = _mm256_sub_epi8(second, _mm256_cmpeq_epi8(two, line_end));
    }
    __m256i sums = _mm256_add_epi64(_mm256_sad_epu8(first, _mm256_setzero_si256()),
                                    _mm256_sad_epu8(second, _mm256_setzero_si256()));
    count += static_cast<std::size_t>(_mm256_extract_epi64(sums, 0)) +
             static_cast<std::size_t>(_mm256_extract_epi64(sums, 1)) +
             static_cast<std::size_t>(_mm256_extract_epi64(sums, 2)) +
             static_cast<std::size_t>(_mm256_extract_epi64(sums, 3));
  }
  return count;
}
#endif

}  // namespace

std::size_t count_line_ends(const char* text, std::size_t length) {
  std::size_t count = 0;
  std::size_t at = 0;
#if defined(UNITSPLIT_WIDE_CLASSIFY)
  // With both block counters in use, 150 bytes split into 128 here, 16 in the narrow count and 6
  // in the byte loop.
  if (wide_classes_available()) count += count_wide(text, length, at);
#endif
#if defined(__SSE2__)
  count += count_narrow(text, length, at);
#endif
  for (; at < length; ++at) count += text[at] == '\n';
  return count;
}

}  // namespace splitter
