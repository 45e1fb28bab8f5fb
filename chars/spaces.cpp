#include <cstring>

#include "chars.hpp"

namespace chars {

// Writing never overtakes reading, so the compression can run in place. The
// trailing blanks need no compression: they end up as the blank rest. Each
// run of non-blanks is moved as one piece.
void SPACES(char* field, int len, int blanks) {
  int end = LENOCC(field, len);
  int in = 0;
  while (in < end && field[in] == ' ') ++in;
  int out = 0;
  while (in < end) {
    // field[end - 1] is no blank, so every run of blanks met here is inner.
    int word_end = in + 1;
    while (word_end < end && field[word_end] != ' ') ++word_end;
    if (out != in) std::memmove(field + out, field + in, static_cast<std::size_t>(word_end - in));
    out += word_end - in;
    in = word_end;
    if (in == end) break;
    while (field[in] == ' ') ++in;
    for (int b = 0; b < blanks && out < in; ++b) field[out++] = ' ';
  }
  if (out < len) std::memset(field + out, ' ', static_cast<std::size_t>(len - out));
}

}  // namespace chars
