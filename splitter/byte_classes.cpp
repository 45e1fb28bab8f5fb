#include "byte_classes.hpp"

#if defined(__SSE2__)
namespace splitter {
namespace {

void two_narrow(const char* blocks, BlockEvents events[2]) {
  events[0] = block_events(blocks);
  events[1] = block_events(blocks + BLOCK);
}

#if defined(UNITSPLIT_WIDE_CLASSIFY)
__attribute__((target("avx2"), flatten)) void two_wide(const char* blocks, BlockEvents events[2]) {
  BlockCarry carry{};
  events[0] = block_events_wide(blocks, carry);
  events[1] = block_events_wide(blocks + BLOCK, carry);
}
#endif

}  // namespace

#if defined(UNITSPLIT_WIDE_CLASSIFY)
namespace {
// A plain flag, not a guarded local static: the run has one thread, and the
// guard would pull in the C++ run-time library, whose loading costs more at
// start than the whole split of a small source.
int g_wide = -1;
}  // namespace

bool wide_classes_available() {
  if (g_wide < 0) g_wide = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("popcnt") ? 1 : 0;
  return g_wide != 0;
}
#endif

void two_block_events(const char* blocks, BlockEvents events[2]) {
#if defined(UNITSPLIT_WIDE_CLASSIFY)
  if (wide_classes_available()) return two_wide(blocks, events);
#endif
  two_narrow(blocks, events);
}

}  // namespace splitter
#endif
