// Process entry: prepare the record layer and the signal handlers, then hand
// the run to the splitting driver, which ends the process itself.

#include <cstdlib>

#include "driver.hpp"
#include "recordio.hpp"

int main(int argc, char** argv) {
  recordio::record_arguments(argc, argv);
  recordio::install_signal_handlers();
  recordio::layer_start();
  std::atexit(recordio::end_of_run_closing);
  splitter::run_driver();
  return 0;
}
