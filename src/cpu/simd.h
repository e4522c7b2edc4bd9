// The processor's vector instruction sets, as every vector path of the
// library names them, and the one detection of what this processor runs.
//
// The library is built for the plain x86-64 baseline (which includes SSE2);
// wider paths are compiled per function and picked at run time. Every
// routine with vector paths also takes a level explicitly, so that tests can
// run the plain path and each vector path on the same input and compare the
// bytes. A routine runs the widest path it has at or below the level it is
// given: a level it has no path of its own for (SSSE3 in the MJPG decoder,
// SSE4.1 in the pixel conversion, AVX-512 wherever only AVX2 is written)
// takes the next narrower one, so a routine compares levels with >=.
//
// kAvx512 takes F, BW, DQ, VL, VBMI (byte permutes across a register),
// VNNI (multiply-adds that accumulate), GFNI (bit-matrix transforms of
// bytes) and VPOPCNTDQ (population counts of 64-bit lanes) together; a
// processor with only some of them runs the AVX2 paths.
#pragma once

namespace lv {

// Ordered: every processor that runs a level runs all levels below it.
enum class SimdLevel { kScalar, kSse2, kSsse3, kSse41, kAvx2, kAvx512 };

// What a function of the kAvx512 paths is compiled for: the sets
// BestSimdLevel checks, no more.
#define LV_TARGET_AVX512                                                 \
  __attribute__((                                                        \
      target("avx512f,avx512bw,avx512dq,avx512vl,avx512vbmi,avx512vnni," \
             "gfni,avx512vpopcntdq")))

// The widest level this processor supports, detected once per process.
SimdLevel BestSimdLevel();

// `level`, lowered to what this processor supports.
SimdLevel SupportedSimdLevel(SimdLevel level);

}  // namespace lv
