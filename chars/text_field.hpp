#pragma once
// Fixed-width text field: W bytes, padded on the right with blanks, never
// NUL terminated. Every byte value is ordinary text.

#include <cstddef>
#include <cstring>

namespace chars {

constexpr int NAME_WIDTH = 256;
constexpr int LINE_WIDTH = 92;

template <int W>
struct TextField {
  static constexpr int width = W;
  char bytes[W];

  TextField() { clear(); }
  void clear() { std::memset(bytes, ' ', W); }

  // Copies as much of the text as fits and fills the rest with blanks.
  void assign(const char* text, std::size_t length) {
    std::size_t n = length < static_cast<std::size_t>(W) ? length : W;
    std::memcpy(bytes, text, n);
    std::memset(bytes + n, ' ', W - n);
  }

  char* data() { return bytes; }
  const char* data() const { return bytes; }
};

// Compares two fields, the shorter one taken as padded with blanks.
inline bool fields_equal(const char* a, int a_len, const char* b, int b_len) {
  int common = a_len < b_len ? a_len : b_len;
  if (std::memcmp(a, b, static_cast<std::size_t>(common)) != 0) return false;
  const char* rest = a_len > b_len ? a : b;
  int longer = a_len > b_len ? a_len : b_len;
  for (int i = common; i < longer; ++i)
    if (rest[i] != ' ') return false;
  return true;
}

inline bool all_blank(const char* field, int len) { return fields_equal(field, len, "", 0); }

}  // namespace chars
