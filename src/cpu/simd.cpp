#include "cpu/simd.h"

namespace lv {

SimdLevel BestSimdLevel() {
  static const SimdLevel best = [] {
#if defined(__x86_64__)
    __builtin_cpu_init();
    // The checks include the operating system's saving of the registers.
    if (__builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
        __builtin_cpu_supports("avx512vl")) {
      return SimdLevel::kAvx512;
    }
    if (__builtin_cpu_supports("avx2")) return SimdLevel::kAvx2;
    if (__builtin_cpu_supports("sse4.1")) return SimdLevel::kSse41;
    if (__builtin_cpu_supports("ssse3")) return SimdLevel::kSsse3;
    return SimdLevel::kSse2;
#else
    return SimdLevel::kScalar;
#endif
  }();
  return best;
}

SimdLevel SupportedSimdLevel(SimdLevel level) {
  const SimdLevel best = BestSimdLevel();
  return static_cast<int>(level) > static_cast<int>(best) ? best : level;
}

}  // namespace lv
