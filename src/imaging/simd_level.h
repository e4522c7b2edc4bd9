// Which vector instructions the pixel routines may use on this machine.
//
// The library is built for the plain x86-64 baseline; wider paths are
// compiled per function and picked once at run time. Every routine that has
// a vector path also takes the level explicitly, so that tests can run the
// plain path and the vector path on the same input and compare the bytes.
#pragma once

namespace lv {

enum class SimdLevel { kScalar, kAvx2 };

// The widest level this processor supports, detected once.
SimdLevel BestSimdLevel();

}  // namespace lv
