#pragma once

namespace splitter {

// Reads the source name, splits the source into one file per unit and ends
// the process; never returns.
[[noreturn]] void run_driver();

}  // namespace splitter
