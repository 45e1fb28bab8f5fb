#include "chars.hpp"

namespace chars {

// Writing never overtakes reading, so the compression can run in place.
void SPACES(char* field, int len, int blanks) {
  int out = 0;
  int pending = 0;  // blanks seen since the last kept character
  bool seen = false;
  for (int in = 0; in < len; ++in) {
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
  for (; out < len; ++out) field[out] = ' ';
}

}  // namespace chars
