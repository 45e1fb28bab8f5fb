#include "layer.hpp"

namespace recordio {

namespace {
constexpr char NUMBERED_FORMAT[] = "(a,i5.5)";
constexpr int NUMBERED_FORMAT_LENGTH = 8;
}  // namespace

// Writing the numbered name is a formatted write to text in memory; the report
// shows it as such until the next operation records its own state.
void note_numbered_name_write() {
  begin_operation(-1, NUMBERED_FORMAT, NUMBERED_FORMAT_LENGTH, false);
  g_layer.op.sequential = true;
  g_layer.op.external = false;
  end_operation();
}

}  // namespace recordio
