#include "chars.hpp"

#include <cstring>

namespace chars {

int INDEXB(const char* field, int len, const char* pattern, int pattern_len) {
  if (len <= 0 || pattern_len <= 0 || len < pattern_len) return 0;
  for (int start = len - pattern_len; start >= 0; --start) {
    if (field[start] == pattern[0] &&
        std::memcmp(field + start, pattern, static_cast<size_t>(pattern_len)) == 0)
      return start + 1;
  }
  return 0;
}

}  // namespace chars
