#pragma once
// A number's decimal digits written into a buffer, as names and listing
// lines need them, without the C library's formatting.

#include <cstddef>
#include <cstdint>

namespace splitter {

// The digits of `number` at `out` (room for 20); how many.
inline std::size_t put_decimal(std::uint64_t number, char* out) {
  char digits[20];
  std::size_t count = 0;
  do {
    digits[count++] = static_cast<char>('0' + number % 10);
    number /= 10;
  } while (number != 0);
  for (std::size_t i = 0; i < count; ++i) out[i] = digits[count - 1 - i];
  return count;
}

}  // namespace splitter
