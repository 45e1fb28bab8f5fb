#include <cstdint>
#include <cstring>

#include "chars.hpp"

namespace chars {

// Eight bytes at a time: in each byte below 0x80, adding 0x80 - 'A' sets the
// high bit from "A" up and adding 0x80 - 'Z' - 1 from "Z" + 1 up; the bytes
// between, and no others, get bit 5 set.
void CUTOL(char* field, int len) {
  int i = 0;
  constexpr std::uint64_t LOW_BITS = 0x7F7F7F7F7F7F7F7Full;
  constexpr std::uint64_t HIGH_BITS = 0x8080808080808080ull;
  constexpr std::uint64_t FROM_A = 0x0101010101010101ull * (0x80 - 'A');
  constexpr std::uint64_t PAST_Z = 0x0101010101010101ull * (0x80 - 'Z' - 1);
  for (; len - i >= 8; i += 8) {
    std::uint64_t word;
    std::memcpy(&word, field + i, 8);
    std::uint64_t low = word & LOW_BITS;
    std::uint64_t upper = ((low + FROM_A) & ~(low + PAST_Z) & ~word) & HIGH_BITS;
    word |= upper >> 2;
    std::memcpy(field + i, &word, 8);
  }
  for (; i < len; ++i) {
    unsigned c = static_cast<unsigned char>(field[i]);
    field[i] = static_cast<char>(c + ((c - 'A' < 26u) ? 32u : 0u));
  }
}

}  // namespace chars
