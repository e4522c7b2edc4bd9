// <immintrin.h> for the files with AVX-512 paths. g++ 12's 512-bit
// intrinsics start their unused lanes from a variable set to itself, which
// its own uninitialised-use analysis then reports once they are inlined
// (fixed in later releases); no path reads such a lane.
#pragma once

#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include <immintrin.h>
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif
