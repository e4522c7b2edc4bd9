#include "cpu/simd.h"

namespace lv {

SimdLevel BestSimdLevel() {
  static const SimdLevel best = [] {
#if defined(__x86_64__)
    __builtin_cpu_init();
    // The compiler's checks include the system's consent to save the
    // registers (XCR0), so a kernel that keeps them off is seen as lacking
    // the instructions.
    if (__builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
        __builtin_cpu_supports("avx512dq") && __builtin_cpu_supports("avx512vl") &&
        __builtin_cpu_supports("avx512vbmi") && __builtin_cpu_supports("avx512vnni") &&
        __builtin_cpu_supports("gfni") && __builtin_cpu_supports("avx512vpopcntdq")) {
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
  // Relies on the enum's order: kAvx2 where the best is kSsse3 becomes kSsse3.
  return static_cast<int>(level) > static_cast<int>(best) ? best : level;
}

}  // namespace lv
