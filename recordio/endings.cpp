#include <cstdlib>
#include <cstring>

#include "layer.hpp"

namespace recordio {

void abnormal_end(const char* message, bool direct_closing) {
  // No ending waits on standard output or standard error.
  g_layer.ending = true;
  char line[128];
  std::size_t length = std::strlen(message);
  if (length > sizeof line - 1) length = sizeof line - 1;
  std::memcpy(line, message, length);
  line[length++] = '\n';
  write_diagnostic(line, length);
  if (!direct_closing) std::exit(1);
  end_of_run_closing();
  std::exit(1);
}

void normal_end(const char* message, int length, int status) {
  if (length > 0) {
    write_diagnostic(message, static_cast<std::size_t>(length));
    write_diagnostic("\n", 1);
  }
  // Echo lines that never reached standard output make the run a failure;
  // this is the one place that waits for standard output to take them all.
  UnitRecord& print = g_layer.units[PRINT_UNIT];
  int error = print.connected ? flush(print.stream) : 0;
  if (print.store_error != 0) error = print.store_error;
  if (error != 0) {
    if (!operand_form()) fatal_report(error, "write");
    names_not_taken(print, error);
  }
  end_of_run_closing();
  check_pending_signal();
  std::exit(g_layer.source_failed ? 1 : status);
}

}  // namespace recordio
