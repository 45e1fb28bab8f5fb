#include <cerrno>
#include <cstdlib>
#include <unistd.h>

#include "layer.hpp"

namespace recordio {

void abnormal_end(const char* message, bool direct_closing) {
  std::fprintf(stderr, "%s\n", message);
  if (!direct_closing) std::exit(1);
  std::fflush(stderr);
  end_of_run_closing();
  std::fflush(stderr);
  std::exit(1);
}

void normal_end(const char* message, int length) {
  if (length > 0) std::fprintf(stderr, "%.*s\n", length, message);
  // Echo lines that never reached standard output make the run a failure.
  errno = 0;
  int flushed = std::fflush(stdout);
  int error = errno;
  int lost_earlier = g_layer.units[PRINT_UNIT].store_error;
  if (flushed != 0 || std::ferror(stdout) || lost_earlier != 0) {
    if (lost_earlier != 0) error = lost_earlier;
    fatal_report(error != 0 ? error : EIO, "write");
  }
  end_of_run_closing();
  check_pending_signal();
  std::exit(0);
}

}  // namespace recordio
