#include <cstring>

#include "chars.hpp"

namespace chars {

// Writing never overtakes reading, so the compression can run in place. The
// trailing blanks need no compression: they end up as the blank rest.
void SPACES(char* field, int len, int blanks) {
  int end = LENOCC(field, len);
  int in = 0;
  while (in < end && field[in] == ' ') ++in;
  int out = 0;
  if (blanks == 1) {
    // One blank for every inner run: the blank goes in front of the byte that
    // ends the run.
    bool after_blank = false;
    for (; in < end; ++in) {
      char c = field[in];
      if (c == ' ') {
        after_blank = true;
        continue;
      }
      if (after_blank) field[out++] = ' ';
      after_blank = false;
      field[out++] = c;
    }
  } else {
    int pending = 0;  // blanks seen since the last kept character
    for (; in < end; ++in) {
      char c = field[in];
      if (c == ' ') {
        ++pending;
        continue;
      }
      if (pending > 0) {
        for (int b = 0; b < blanks && out < in; ++b) field[out++] = ' ';
      }
      pending = 0;
      field[out++] = c;
    }
  }
  if (out < len) std::memset(field + out, ' ', static_cast<std::size_t>(len - out));
}

}  // namespace chars
