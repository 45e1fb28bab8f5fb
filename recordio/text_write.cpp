#include "layer.hpp"

namespace recordio {

void text_write(int number, const char* text, std::size_t length) {
  // A listing line stands where an echo line would, which the reads of the
  // unit's lines follow: the state a report shows stays theirs.
  const OperationState before = g_layer.op;
  begin_line_operation(number, false);
  // Waiting for room in a pipe or terminal may end the run at a signal,
  // whose ending closes this unit too.
  g_layer.busy = false;
  UnitRecord& unit = g_layer.units[number];
  // Lines held are output under way: a signal from now on ends the run at
  // a safe point, whose ending hands them over, as it does echo lines.
  g_signals_deferred = 1;
  // Its lines are the names of a listing; after a failure none follow.
  int error = unit.store_error == 0 ? put_bytes(unit.stream, text, length) : 0;
  if (error != 0) names_not_taken(unit, error);
  end_operation();
  g_layer.op = before;
}

}  // namespace recordio
