#include "chars.hpp"

namespace chars {

void CUTOL(char* field, int len) {
  for (int i = 0; i < len; ++i) {
    unsigned char c = static_cast<unsigned char>(field[i]);
    if (c >= 'A' && c <= 'Z') field[i] = static_cast<char>(c + 32);
  }
}

}  // namespace chars
