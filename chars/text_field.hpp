#pragma once
// Fixed-width text field: W bytes, padded on the right with blanks, never
// NUL terminated. Every byte value is ordinary text.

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

  char* data() { return bytes; }
  const char* data() const { return bytes; }
};

}  // namespace chars
