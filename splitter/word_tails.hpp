#pragma once
// The last four letters of the words that the line filters look for, compared
// case-blind on four bytes at once. Setting bit 5 turns "T" into "t" and
// leaves "t" alone, and no other byte becomes one of these letters, so the
// comparison ignores case exactly as lower-casing does.

#include <bit>
#include <cstdint>
#include <cstring>

namespace splitter {

constexpr std::uint32_t pack_letters(const char (&word)[5]) {
  std::uint32_t packed = 0;
  for (int i = 0; i < 4; ++i) {
    int shift = std::endian::native == std::endian::little ? 8 * i : 8 * (3 - i);
    packed |= static_cast<std::uint32_t>(static_cast<unsigned char>(word[i])) << shift;
  }
  return packed;
}

constexpr std::uint32_t TAIL_SUBROUTINE = pack_letters("tine");
constexpr std::uint32_t TAIL_FUNCTION = pack_letters("tion");
constexpr std::uint32_t TAIL_PROGRAM = pack_letters("gram");
constexpr std::uint32_t TAIL_DATA = pack_letters("data");
constexpr std::uint32_t TAIL_INTERFACE = pack_letters("face");

// The four bytes at `at`, every letter in lower case.
inline std::uint32_t folded_four(const char* at) {
  std::uint32_t word;
  std::memcpy(&word, at, 4);
  return word | 0x20202020u;
}

}  // namespace splitter
