#include "byte_classes.hpp"

#if defined(__SSE2__)
namespace splitter {
namespace {

void classify_two_narrow(const char* blocks, BlockBytes classes[2]) {
  classes[0] = classify_block(blocks);
  classes[1] = classify_block(blocks + BLOCK);
}

#if defined(UNITSPLIT_WIDE_CLASSIFY)
__attribute__((target("avx2"), flatten)) void classify_two_wide(const char* blocks, BlockBytes classes[2]) {
  classes[0] = classify_block_wide(blocks);
  classes[1] = classify_block_wide(blocks + BLOCK);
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
  if (g_wide < 0) g_wide = __builtin_cpu_supports("avx2") ? 1 : 0;
  return g_wide != 0;
}
#endif

void classify_two_blocks(const char* blocks, BlockBytes classes[2]) {
#if defined(UNITSPLIT_WIDE_CLASSIFY)
  if (wide_classes_available()) return classify_two_wide(blocks, classes);
#endif
  classify_two_narrow(blocks, classes);
}

}  // namespace splitter
#endif
