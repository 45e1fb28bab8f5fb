// The record layer's one process-wide object and the flags its signal
// handlers share with the run.

#include "layer.hpp"

namespace recordio {

Layer g_layer;
volatile std::sig_atomic_t g_pending_signal = 0;
volatile std::sig_atomic_t g_signals_deferred = 0;

void set_run_setting(const RunSetting& setting) {
  g_layer.setting = setting;
  if (setting.operand_form) enter_operand_form_signals();
}

const RunSetting& run_setting() { return g_layer.setting; }

void record_arguments(int argc, char** argv) {
  g_layer.argc = argc;
  g_layer.argv = argv;
}

}  // namespace recordio
