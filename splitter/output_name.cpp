#include "output_name.hpp"

#include <bit>
#include <cstring>

namespace splitter {
namespace {

constexpr int NUMBER_DIGITS = 5;
constexpr std::int32_t LARGEST_NUMBER = 99999;

// Five digits with leading zeros, or five asterisks when the count does not
// fit, as a five-wide integer edit would show it.
int write_numbered_name(std::int32_t unit_count, char* output_name) {
  output_name[0] = 'z';
  if (unit_count < 0 || unit_count > LARGEST_NUMBER) {
    std::memset(output_name + 1, '*', NUMBER_DIGITS);
  } else {
    for (int i = NUMBER_DIGITS; i >= 1; --i) {
      output_name[i] = static_cast<char>('0' + unit_count % 10);
      unit_count /= 10;
    }
  }
  return 1 + NUMBER_DIGITS;
}

// The high bit of every byte of `word` that is `c`: such a byte becomes a
// zero byte, and only a zero byte keeps its high bit clear through the
// addition and the or.
inline std::uint64_t bytes_equal(std::uint64_t word, unsigned char c) {
  constexpr std::uint64_t LOW_BITS = 0x7F7F7F7F7F7F7F7Full;
  std::uint64_t zeroed = word ^ (0x0101010101010101ull * c);
  return ~(((zeroed & LOW_BITS) + LOW_BITS) | zeroed | LOW_BITS);
}

}  // namespace

DerivedName derive_output_name(const char* normalised, int name_start, std::int32_t unit_count,
                               char* output_name) {
  using chars::LINE_WIDTH;
  int length = 0;
  bool usable = true;
  int pos = name_start;
  if constexpr (std::endian::native == std::endian::little) {
    // Eight bytes at a time while they lie in the line: each word goes
    // over whole (the output has room for it), and the name takes the
    // bytes before its first blank or parenthesis.
    for (; pos - 1 + 8 <= LINE_WIDTH; pos += 8) {
      std::uint64_t word;
      std::memcpy(&word, normalised + pos - 1, 8);
      std::memcpy(output_name + length, &word, 8);
      std::uint64_t stops = bytes_equal(word, ' ') | bytes_equal(word, '(');
      std::uint64_t unusable = bytes_equal(word, '/') | bytes_equal(word, '\0');
      if (stops != 0) {
        int taken = std::countr_zero(stops) / 8;
        if ((unusable & ((std::uint64_t{1} << (8 * taken)) - 1)) != 0) usable = false;
        length += taken;
        pos = LINE_WIDTH + 1;
        break;
      }
      if (unusable != 0) usable = false;
      length += 8;
    }
  }
  for (; pos <= LINE_WIDTH; ++pos) {
    char c = normalised[pos - 1];
    if (c == ' ' || c == '(') break;
    // A slash or a NUL would put the file elsewhere or cut its name short:
    // such a unit gets its numbered name, so every output stays here.
    if (c == '/' || c == '\0') usable = false;
    output_name[length++] = c;
  }

  bool numbered = length == 0 || !usable;
  if (numbered) length = write_numbered_name(unit_count, output_name);
  std::memcpy(output_name + length, EXTENSION, 2);
  return {static_cast<std::size_t>(length) + 2, numbered};
}

FreeStem free_output_stem(const char* name, std::size_t length, std::int32_t unit_count,
                          std::size_t extension_length, char* numbered_room) {
  if (length != 0 && length + extension_length <= LONGEST_OUTPUT_NAME) return {name, length, false};
  write_numbered_name(unit_count, numbered_room);
  return {numbered_room, NUMBERED_STEM_LENGTH, true};
}

std::string_view unit_name(const char* normalised, int name_start) {
  int end = name_start;
  while (end <= chars::LINE_WIDTH && normalised[end - 1] != ' ' && normalised[end - 1] != '(') ++end;
  return {normalised + name_start - 1, static_cast<std::size_t>(end - name_start)};
}

}  // namespace splitter
