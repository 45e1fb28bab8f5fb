// The hand-off of a failure: to the fatal report, or back to a caller that
// asked for the error return.

#include "layer.hpp"

namespace recordio {

int fail(int code, const char* context, bool error_return) {
  if (!error_return) fatal_report(code, context);
  g_layer.busy = false;
  return code;
}

}  // namespace recordio
