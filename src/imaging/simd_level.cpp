/*
 * Asks the processor once, on the first call, and returns the remembered level from then on.
 */
#include "imaging/simd_level.h"

namespace lv {

SimdLevel BestSimdLevel() {
  static const SimdLevel level = [] {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_cpu_init();
    if (__builtin_cpu_supports("avx2")) return SimdLevel::kAvx2;
#endif
    return SimdLevel::kScalar;
  }();
  return level;
}

}  // namespace lv
