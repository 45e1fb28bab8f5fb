#include <bit>
#include <cstdint>
#include <cstring>

#include "chars.hpp"

namespace chars {

// Fields are mostly blank padding, so the padding is skipped eight bytes at a
// time; in the last word the count of trailing blanks comes from its bits.
int LENOCC(const char* field, int len) {
  constexpr std::uint64_t EIGHT_BLANKS = 0x2020202020202020ull;
  if constexpr (std::endian::native == std::endian::little) {
    while (len >= 8) {
      std::uint64_t word;
      std::memcpy(&word, field + len - 8, 8);
      std::uint64_t differs = word ^ EIGHT_BLANKS;
      if (differs != 0) return len - std::countl_zero(differs) / 8;
      len -= 8;
    }
  }
  while (len > 0 && field[len - 1] == ' ') --len;
  return len < 0 ? 0 : len;
}

}  // namespace chars
