// The decoder's arithmetic paths by level: kScalar is the plain reference
// (bit-by-bit Huffman rule, literal IDCT and colour); kSse2 and kSsse3 the
// lookahead Huffman with SSE2 IDCT and colour arithmetic; kSse41 the same
// with shuffled blue-green-red stores; kAvx2 the AVX2 IDCT and colour stores.
#pragma once

#include "cpu/simd.h"

namespace lv::mjpg {

using lv::BestSimdLevel;
using lv::SimdLevel;
using lv::SupportedSimdLevel;

}  // namespace lv::mjpg
