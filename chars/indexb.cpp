#include <cstring>

#include "chars.hpp"

namespace chars {

// From the right, one memrchr for the pattern's first byte per candidate.
int INDEXB(const char* field, int len, const char* pattern, int pattern_len) {
  if (len <= 0 || pattern_len <= 0 || len < pattern_len) return 0;
  std::size_t candidates = static_cast<std::size_t>(len - pattern_len) + 1;  // starts 0 .. len - pattern_len
  while (candidates > 0) {
    const void* found = memrchr(field, pattern[0], candidates);
    if (found == nullptr) return 0;
    std::size_t start = static_cast<std::size_t>(static_cast<const char*>(found) - field);
    if (std::memcmp(field + start, pattern, static_cast<std::size_t>(pattern_len)) == 0)
      return static_cast<int>(start) + 1;
    candidates = start;
  }
  return 0;
}

}  // namespace chars
