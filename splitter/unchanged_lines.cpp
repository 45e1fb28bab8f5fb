#include "unchanged_lines.hpp"

#include <cstring>

#include "header.hpp"
#include "interface_block.hpp"
#include "text_field.hpp"

namespace splitter {

std::size_t unchanged_lines(const char* text, std::size_t length) {
  std::size_t done = 0;
  while (done < length) {
    const char* line = text + done;
    const void* line_end = std::memchr(line, '\n', length - done);
    if (line_end == nullptr) break;
    std::size_t bytes = static_cast<std::size_t>(static_cast<const char*>(line_end) - line);
    if (bytes > static_cast<std::size_t>(chars::LINE_WIDTH)) break;
    if (bytes > 0 && line[bytes - 1] == ' ') break;
    // Its length is its LENOCC now. Only a statement line, columns 1 to 6
    // blank, can be a header or an interface statement.
    int n = static_cast<int>(bytes);
    if (n > 6 && std::memcmp(line, "      ", 6) == 0) {
      if (may_be_header(line, n)) break;
      if (classify_interface_statement(line, n) != InterfaceStatement::Other) break;
    }
    done += bytes + 1;
  }
  return done;
}

}  // namespace splitter
