#include "run_setup.hpp"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "driver.hpp"
#include "recordio.hpp"

namespace app {

void protect_sources(std::span<char* const> operands) {
  for (const char* operand : operands) {
    // "-" is standard input's own file: redirected from a file, it is as
    // much a source of the run as a named one.
    struct stat status;
    int taken = splitter::names_standard_input(operand) ? fstat(STDIN_FILENO, &status) : stat(operand, &status);
    if (taken == 0) recordio::protect_file(status.st_dev, status.st_ino);
  }
}

int enter_output_directory(const char* directory) {
  // A descriptor that only names the starting directory: it opens nothing
  // for reading and is kept for the whole run.
  int start = open(".", O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (start < 0) return errno;
  if (chdir(directory) != 0 || access(".", W_OK | X_OK) != 0) {
    int error = errno;
    if (fchdir(start) != 0) error = errno;
    close(start);
    return error;
  }
  recordio::set_source_directory(start);
  return 0;
}

bool write_all(int fd, std::string_view text) {
  while (!text.empty()) {
    ssize_t written = write(fd, text.data(), text.size());
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    text.remove_prefix(static_cast<std::size_t>(written));
  }
  return true;
}

}  // namespace app
