#include <bit>
#include <cstdint>
#include <cstring>

#include "chars.hpp"

namespace chars {
namespace {

constexpr std::uint64_t EIGHT_BLANKS = 0x2020202020202020ull;
constexpr std::uint64_t LOW_BITS = 0x7F7F7F7F7F7F7F7Full;

// The high bit of every blank among eight bytes: a blank becomes a zero
// byte, and only a zero byte keeps its high bit clear through the addition
// and the or.
inline std::uint64_t blank_bits(std::uint64_t word) {
  std::uint64_t zeroed = word ^ EIGHT_BLANKS;
  return ~(((zeroed & LOW_BITS) + LOW_BITS) | zeroed | LOW_BITS);
}

// One blank for every inner run: the blank goes in front of the byte that
// ends the run. A header line is mostly long runs of non-blanks, so eight
// of them go over at once where no run of blanks is open; the word is
// stored only after it is loaded, and the output never passes the input,
// so the store changes no byte still to be read.
int compress_to_one_blank(char* field, int in, int end) {
  int out = 0;
  bool after_blank = false;
  while (in < end) {
    if constexpr (std::endian::native == std::endian::little) {
      if (!after_blank && end - in >= 8) {
        std::uint64_t word;
        std::memcpy(&word, field + in, 8);
        if (blank_bits(word) == 0) {
          std::memcpy(field + out, &word, 8);
          in += 8;
          out += 8;
          continue;
        }
      }
    }
    // Eight bytes, or what is left, one at a time.
    int stop = end - in > 8 ? in + 8 : end;
    for (; in < stop; ++in) {
      char c = field[in];
      if (c == ' ') {
        after_blank = true;
        continue;
      }
      if (after_blank) field[out++] = ' ';
      after_blank = false;
      field[out++] = c;
    }
  }
  return out;
}

}  // namespace

// Writing never overtakes reading, so the compression can run in place. The
// trailing blanks need no compression: they end up as the blank rest.
void SPACES(char* field, int len, int blanks) {
  int end = LENOCC(field, len);
  int in = 0;
  while (in < end && field[in] == ' ') ++in;
  int out = 0;
  if (blanks == 1) {
    out = compress_to_one_blank(field, in, end);
  } else {
    int pending = 0;  // blanks seen since the last kept character
    for (; in < end; ++in) {
      char c = field[in];
      if (c == ' ') {
        ++pending;
        continue;
      }
      if (pending > 0) {
        for (int b = 0; b < blanks && out < in; ++b) field[out++] = ' ';
      }
      pending = 0;
      field[out++] = c;
    }
  }
  if (out < len) std::memset(field + out, ' ', static_cast<std::size_t>(len - out));
}

}  // namespace chars
