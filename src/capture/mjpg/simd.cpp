// Run-time choice of the decoder's arithmetic path.
#include "capture/mjpg/simd.h"

namespace lv::mjpg {

// Probes the processor once, on first use, and lowers requested levels that exceed the result. The
// cap compares enumerator values, so SimdLevel must stay ordered from least to most capable.
SimdLevel BestSimdLevel() {
  static const SimdLevel best = [] {
#if defined(__x86_64__)
    __builtin_cpu_init();
    if (__builtin_cpu_supports("avx2")) return SimdLevel::kAvx2;
    if (__builtin_cpu_supports("sse4.1")) return SimdLevel::kSse41;
    return SimdLevel::kSse2;
#else
    return SimdLevel::kScalar;
#endif
  }();
  return best;
}

SimdLevel SupportedSimdLevel(SimdLevel level) {
  SimdLevel best = BestSimdLevel();
  return static_cast<int>(level) > static_cast<int>(best) ? best : level;
}

}  // namespace lv::mjpg
