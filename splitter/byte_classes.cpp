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

void classify_two_blocks(const char* blocks, BlockBytes classes[2]) {
#if defined(UNITSPLIT_WIDE_CLASSIFY)
  static const bool wide = __builtin_cpu_supports("avx2");
  if (wide) return classify_two_wide(blocks, classes);
#endif
  classify_two_narrow(blocks, classes);
}

}  // namespace splitter
#endif
