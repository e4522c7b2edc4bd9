// The processor's vector instruction sets, as every vector path of the
// library names them, and the one detection of what this processor runs.
//
// The library is built for the plain x86-64 baseline (which includes SSE2);
// wider paths are compiled per function and picked at run time. Every
// routine with vector paths also takes a level explicitly, so that tests can
// run the plain path and each vector path on the same input and compare the
// bytes. A routine runs the widest path it has at or below the level it is
// given: a level it has no path of its own for (SSSE3 in the MJPG decoder,
// SSE4.1 in the pixel conversion) takes the next narrower one. kAvx512 is
// the F, BW and VL subsets together, which every processor with AVX-512
// registers for bytes and words has.
#pragma once

namespace lv {

// Ordered: every processor that runs a level runs all levels below it.
enum class SimdLevel { kScalar, kSse2, kSsse3, kSse41, kAvx2, kAvx512 };

// The widest level this processor supports, detected once per process.
SimdLevel BestSimdLevel();

// `level`, lowered to what this processor supports.
SimdLevel SupportedSimdLevel(SimdLevel level);

}  // namespace lv
