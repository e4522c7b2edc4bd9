// The processor's vector instruction sets, as every vector path of the
// library names them, and the one detection of what this processor runs.
//
// The library is built for the plain x86-64 baseline (which includes SSE2);
// wider paths are compiled per function and picked at run time. Every
// routine with vector paths also takes a level explicitly, so that tests can
// run the plain path and each vector path on the same input and compare the
// bytes. A routine runs the widest path it has at or below the level it is
// given: a level it has no path of its own for (SSSE3 in the MJPG decoder,
// SSE4.1 in the pixel conversion, AVX-512 where only AVX2 is written) takes
// the next narrower one.
#pragma once

namespace lv {

// Ordered: every processor that runs a level runs all levels below it.
// kAvx512 is the AVX-512 of the processors that have byte permutes and
// bit-matrix transforms beside the 512-bit registers (F, BW, VL, DQ, VBMI,
// VBMI2, GFNI, VPOPCNTDQ, BITALG), not the first AVX-512 processors, which
// lack them; those run the AVX2 paths.
enum class SimdLevel { kScalar, kSse2, kSsse3, kSse41, kAvx2, kAvx512 };

// What a function of the kAvx512 paths is compiled for.
#define LV_TARGET_AVX512                                                    \
  __attribute__((                                                           \
      target("avx2,bmi,bmi2,avx512f,avx512bw,avx512vl,avx512dq,avx512vbmi," \
             "avx512vbmi2,gfni,avx512vpopcntdq,avx512bitalg")))

// The widest level this processor supports, detected once per process.
SimdLevel BestSimdLevel();

// `level`, lowered to what this processor supports.
SimdLevel SupportedSimdLevel(SimdLevel level);

}  // namespace lv
