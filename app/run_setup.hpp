#pragma once
// What the command line asks of the run before the first source is split.

#include <span>
#include <string_view>

namespace app {

// No output may replace a source file named on the command line, even one
// whose turn has not come, standard input's file for "-" included. Names
// that designate nothing now are skipped.
void protect_sources(std::span<char* const> operands);

// Makes `directory` the current directory, where the outputs go, while
// source names stay relative to the directory the run started in. Returns
// the system's error number, 0 on success.
int enter_output_directory(const char* directory);

// Writes all of `text` on a descriptor; false when the system refuses.
bool write_all(int fd, std::string_view text);

}  // namespace app
