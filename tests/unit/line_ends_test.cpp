/*
 * Compares count_line_ends with std::count on pseudo-random bytes over several start offsets and
 * lengths, then checks a buffer of nothing but newlines.
 */
#include "line_ends.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>

namespace splitter {
namespace {

TEST(LineEnds, CountsEveryLineEndAtAnyOffsetAndLength) {
  // Long enough for the counters to be summed more than once.
  std::mt19937 random(19);
  std::string text(255 * 16 * 2 + 100, 'x');
  // Forces about a third of the bytes to newline; the rest take any value, newline included.
  for (char& c : text) c = random() % 3 == 0 ? '\n' : static_cast<char>(random() % 256);
  for (std::size_t start : {0u, 1u, 7u, 15u}) {
    // Lengths fall on and beside 16 and 4080 = 255 * 16.
    for (std::size_t length : {0u, 1u, 15u, 16u, 17u, 4079u, 4080u, 4081u, 8000u}) {
      if (start + length > text.size()) continue;
      const char* at = text.data() + start;
      EXPECT_EQ(count_line_ends(at, length), static_cast<std::size_t>(std::count(at, at + length, '\n')))
          << "from " << start << ", " << length << " bytes";
    }
  }
  // Every byte matches, so the count must equal the size.
  std::string all(10000, '\n');
  EXPECT_EQ(count_line_ends(all.data(), all.size()), all.size());
}

}  // namespace
}  // namespace splitter
