// Arithmetic paths of the decoder and the choice among them. SSE2 is part of
// every x86-64 processor and is used without asking; the SSE4.1 path (byte
// shuffles for the colour stage) and the AVX2 path are taken only when the
// processor reports them, decided once per process.
#pragma once

namespace lv::mjpg {

enum class SimdLevel {
  kScalar,  // the plain reference: bit-by-bit Huffman rule, literal IDCT and colour
  kSse2,    // lookahead Huffman, SSE2 IDCT and colour arithmetic
  kSse41,   // as kSse2, with shuffled blue-green-red stores
  kAvx2,    // lookahead Huffman, AVX2 IDCT and AVX2 colour stores
};

// The best level this processor supports.
SimdLevel BestSimdLevel();

// level, lowered to what this processor supports.
SimdLevel SupportedSimdLevel(SimdLevel level);

}  // namespace lv::mjpg
