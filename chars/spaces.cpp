#include <cstring>

#include "chars.hpp"

namespace chars {

// Writing never overtakes reading, so the compression can run in place. The
// trailing blanks need no compression: they end up as the blank rest.
void SPACES(char* field, int len, int blanks) {
  int end = LENOCC(field, len);
  int out = 0;
  int pending = 0;  // blanks seen since the last kept character
  bool seen = false;
  for (int in = 0; in < end; ++in) {
    char c = field[in];
    if (c == ' ') {
      ++pending;
      continue;
    }
    if (seen && pending > 0) {
      for (int b = 0; b < blanks && out < in; ++b) field[out++] = ' ';
    }
    pending = 0;
    seen = true;
    field[out++] = c;
  }
  if (out < len) std::memset(field + out, ' ', static_cast<std::size_t>(len - out));
}

}  // namespace chars
