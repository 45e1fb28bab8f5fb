#include "layer.hpp"

namespace recordio {

Layer g_layer;
volatile std::sig_atomic_t g_pending_signal = 0;
volatile std::sig_atomic_t g_output_under_way = 0;

void record_arguments(int argc, char** argv) {
  g_layer.argc = argc;
  g_layer.argv = argv;
}

void begin_operation(int unit, const char* format, int format_length, bool reading) {
  if (!g_layer.started) layer_start();
  if (g_layer.busy) fatal_report(IO_RECURSION, "I/O recursion");
  OperationState& op = g_layer.op;
  op.current_unit = unit;
  op.connect_name_shown = false;
  op.format = format;
  op.format_length = format_length;
  op.reading = reading;
  op.formatted = true;
  op.external = true;
  g_layer.busy = true;
}

void end_operation() {
  g_layer.op.format = nullptr;
  g_layer.op.format_length = 0;
  g_layer.busy = false;
}

int fail(int code, const char* context, bool error_return) {
  if (!error_return) fatal_report(code, context);
  g_layer.busy = false;
  return code;
}

}  // namespace recordio
