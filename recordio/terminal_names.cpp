// Names written where a terminal may show them: the echo lines on standard
// output, the messages and reports on standard error.

#include <cstring>

#include "layer.hpp"

namespace recordio {

bool echo_on_terminal() { return g_layer.print_terminal; }

bool messages_on_terminal() { return g_layer.error_terminal; }

void show_on_terminal(const char* name, std::size_t length, char* shown) {
  for (std::size_t i = 0; i < length; ++i) shown[i] = is_terminal_control(name[i]) ? '?' : name[i];
}

void write_message(std::string_view before, std::string_view name, std::string_view after) {
  char line[2 * MAX_NAME_TEXT];
  bool shown = g_layer.error_terminal;
  if (before.size() + name.size() + after.size() <= sizeof line) {
    std::memcpy(line, before.data(), before.size());
    char* at = line + before.size();
    if (shown)
      show_on_terminal(name.data(), name.size(), at);
    else
      std::memcpy(at, name.data(), name.size());
    at += name.size();
    std::memcpy(at, after.data(), after.size());
    write_diagnostic(line, static_cast<std::size_t>(at - line) + after.size());
    return;
  }
  // Too long to go whole: a piece at a time.
  write_diagnostic(before.data(), before.size());
  for (std::size_t at = 0; at < name.size(); at += sizeof line) {
    std::size_t piece = name.size() - at < sizeof line ? name.size() - at : sizeof line;
    if (shown) {
      show_on_terminal(name.data() + at, piece, line);
      write_diagnostic(line, piece);
    } else {
      write_diagnostic(name.data() + at, piece);
    }
  }
  write_diagnostic(after.data(), after.size());
}

}  // namespace recordio
