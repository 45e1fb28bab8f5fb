#include <cstring>

#include "chars.hpp"

namespace chars {
namespace {

// One blank for every inner run. The text ends with a non-blank, so a run
// of blanks inside it always has one after it: the run is passed over
// without a bound, and its blank goes out at once, where that byte would
// have put it in front of itself.
int compress_to_one_blank(char* field, int in, int end) {
  const char* at = field + in;
  const char* stop = field + end;
  char* out = field;
  while (at < stop) {
    char c = *at++;
    if (c != ' ') {
      *out++ = c;
      continue;
    }
    while (*at == ' ') ++at;
    *out++ = ' ';
  }
  return static_cast<int>(out - field);
}

}  // namespace

// Writing never overtakes reading, so the compression can run in place. The
// trailing blanks need no compression: they end up as the blank rest.
void SPACES(char* field, int len, int blanks) {
  int end = LENOCC(field, len);
  int in = 0;
  while (in < end && field[in] == ' ') ++in;
  int out = 0;
  if (blanks == 1) {
    out = compress_to_one_blank(field, in, end);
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
