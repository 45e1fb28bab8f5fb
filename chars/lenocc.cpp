#include "chars.hpp"

namespace chars {

int LENOCC(const char* field, int len) {
  while (len > 0 && field[len - 1] == ' ') --len;
  return len < 0 ? 0 : len;
}

}  // namespace chars
