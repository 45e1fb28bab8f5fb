#include "chars.hpp"

namespace chars {

// Branch-free, so the loop vectorises.
void CUTOL(char* field, int len) {
  for (int i = 0; i < len; ++i) {
    unsigned c = static_cast<unsigned char>(field[i]);
    field[i] = static_cast<char>(c + ((c - 'A' < 26u) ? 32u : 0u));
  }
}

}  // namespace chars
