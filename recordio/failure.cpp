// The hand-off of a failure: to the fatal report, or back to a caller that
// asked for the error return.

#include "layer.hpp"

namespace recordio {

int fail(int code, const char* context, bool error_return) {
  if (!error_return) fatal_report(code, context);
  if (g_layer.connecting_source) report_source_failure(code, false);
  g_layer.busy = false;
  return code;
}

}  // namespace recordio
