#include "layer.hpp"

namespace recordio {

Layer g_layer;
volatile std::sig_atomic_t g_pending_signal = 0;
volatile std::sig_atomic_t g_output_under_way = 0;

void record_arguments(int argc, char** argv) {
  g_layer.argc = argc;
  g_layer.argv = argv;
}

int fail(int code, const char* context, bool error_return) {
  if (!error_return) fatal_report(code, context);
  g_layer.busy = false;
  return code;
}

}  // namespace recordio
