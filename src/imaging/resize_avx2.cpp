// The AVX2 row kernel of the bilinear resize for 8-bit samples.
//
// A block of 16 destination samples usually draws on fewer than 16
// consecutive source bytes per source row, so one unaligned load per
// neighbour row and one byte shuffle (the same for every row) collect the
// block's samples; blocks that spread wider, and blocks whose windows would
// reach past the end of the source, are collected byte by byte.
// The blend then runs eight lanes at a time with exactly the scalar
// operation order. FMA is deliberately not enabled for this code: a fused
// multiply-add rounds once where the plain path rounds twice.
#include <immintrin.h>

#include <algorithm>

#include "imaging/resize_plan.h"

namespace lv::resize_detail {
namespace {

// Eight samples as floats: the 16-byte window in both 128-bit lanes, each
// sample's byte shuffled into the low byte of a zeroed 32-bit lane.
__attribute__((target("avx2"))) inline __m256 Gather8(const uint8_t* window, __m256i shuffle) {
  const __m256i bytes =
      _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(window)));
  return _mm256_cvtepi32_ps(_mm256_shuffle_epi8(bytes, shuffle));
}

// ((A + B) + C) + D, each term (S * wy) * wx, truncated.
__attribute__((target("avx2"))) inline __m256i Blend8(__m256 a, __m256 b, __m256 c, __m256 d,
                                                      __m256 wy0, __m256 wy1, __m256 wx0,
                                                      __m256 wx1) {
  __m256 value = _mm256_mul_ps(_mm256_mul_ps(a, wy0), wx0);
  value = _mm256_add_ps(value, _mm256_mul_ps(_mm256_mul_ps(b, wy0), wx1));
  value = _mm256_add_ps(value, _mm256_mul_ps(_mm256_mul_ps(c, wy1), wx0));
  value = _mm256_add_ps(value, _mm256_mul_ps(_mm256_mul_ps(d, wy1), wx1));
  return _mm256_cvttps_epi32(value);
}

struct Windows {
  const uint8_t* a;
  const uint8_t* b;
  const uint8_t* c;
  const uint8_t* d;
};

__attribute__((target("avx2"))) inline __m256i BlendHalf(const Windows& w, const uint8_t* shuffle,
                                                         __m256 wy0, __m256 wy1, const float* wx0,
                                                         const float* wx1) {
  const __m256i s = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(shuffle));
  return Blend8(Gather8(w.a, s), Gather8(w.b, s), Gather8(w.c, s), Gather8(w.d, s), wy0, wy1,
                _mm256_loadu_ps(wx0), _mm256_loadu_ps(wx1));
}

// Sixteen 32-bit values of 0..255 to sixteen bytes in order.
__attribute__((target("avx2"))) inline void Store16(__m256i low, __m256i high, uint8_t* out) {
  // The 256-bit packs work per 128-bit lane; the permute restores the order.
  const __m256i words = _mm256_permute4x64_epi64(_mm256_packs_epi32(low, high), 0xD8);
  const __m128i bytes =
      _mm_packus_epi16(_mm256_castsi256_si128(words), _mm256_extracti128_si256(words, 1));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out), bytes);
}

// The shuffle for 16 bytes taken in order (byte i to sample i).
struct InOrderShuffle {
  alignas(32) uint8_t bytes[kBlockShuffleBytes];
  InOrderShuffle() {
    for (int i = 0; i < kBlockSamples; ++i) {
      uint8_t* lane = bytes + (i / 8) * 32 + ((i % 8) / 4) * 16 + (i % 4) * 4;
      lane[0] = static_cast<uint8_t>(i);
      lane[1] = lane[2] = lane[3] = 0x80;
    }
  }
};
const InOrderShuffle kInOrder;

// A block's samples collected one byte at a time, in order. Kept out of
// the loop: its stack array would cost the loop the registers that hold
// the row pointers.
__attribute__((noinline)) void Gather(const uint8_t* a, const uint8_t* b, const uint8_t* c,
                                      const uint8_t* d, const int32_t* offset,
                                      uint8_t gathered[4][kBlockSamples]) {
  for (int i = 0; i < kBlockSamples; ++i) {
    const ptrdiff_t o = offset[i];
    gathered[0][i] = a[o];
    gathered[1][i] = b[o];
    gathered[2][i] = c[o];
    gathered[3][i] = d[o];
  }
}

// The sixteen samples of a block from four windows of 16 bytes and the
// block's shuffle, blended and stored.
__attribute__((target("avx2"))) inline void Block(const Windows& w, const uint8_t* shuffle,
                                                  __m256 wy0, __m256 wy1, const float* wx0,
                                                  const float* wx1, uint8_t* out) {
  const __m256i low = BlendHalf(w, shuffle, wy0, wy1, wx0, wx1);
  const __m256i high = BlendHalf(w, shuffle + 32, wy0, wy1, wx0 + 8, wx1 + 8);
  Store16(low, high, out);
}

__attribute__((target("avx2"))) void GatheredBlock(const Windows& rows, const int32_t* offset,
                                                   __m256 wy0, __m256 wy1, const float* wx0,
                                                   const float* wx1, uint8_t* out) {
  alignas(16) uint8_t gathered[4][kBlockSamples];
  Gather(rows.a, rows.b, rows.c, rows.d, offset, gathered);
  Block(Windows{gathered[0], gathered[1], gathered[2], gathered[3]}, kInOrder.bytes, wy0, wy1, wx0,
        wx1, out);
}

}  // namespace

__attribute__((target("avx2"))) void ResizeInteriorAvx2(const Geometry& g, const Columns& columns,
                                                        const Row& row, const uint8_t* source,
                                                        uint8_t* target, int begin, int end,
                                                        int* doneBegin, int* doneEnd) {
  const int firstBlock = (begin + kBlockSamples - 1) / kBlockSamples;
  const int endBlock = end / kBlockSamples;
  if (firstBlock >= endBlock) {
    *doneBegin = *doneEnd = begin;
    return;
  }
  *doneBegin = firstBlock * kBlockSamples;
  *doneEnd = endBlock * kBlockSamples;

  // Everything the loop reads lives in locals: the stores go through a
  // byte pointer, which the compiler must assume may change any memory.
  const __m256 wy0 = _mm256_set1_ps(row.weightTop);
  const __m256 wy1 = _mm256_set1_ps(row.weightBottom);
  // The four neighbours' rows, so that a block's windows are these plus
  // its base.
  const Windows rows{source + row.a, source + row.b, source + row.c, source + row.d};
  const int32_t* offset = columns.sourceOffset.data();
  const int32_t* blockBase = columns.blockBase.data();
  const uint8_t* blockFits = columns.blockFits.data();
  const uint8_t* blockShuffle = columns.blockShuffle.data();
  const float* weightLeft = columns.weightLeft.data();
  const float* weightRight = columns.weightRight.data();

  // 16-byte windows stay inside the source only up to some block near the
  // end of the last rows; block bases never decrease, so the blocks that
  // may load whole windows are one run [firstBlock, windowEnd). Interior
  // blocks start at least one pixel into a row, so no window starts before
  // the source.
  const ptrdiff_t highest = std::max({row.a, row.b, row.c, row.d});
  int windowEnd = endBlock;
  while (windowEnd > firstBlock && highest + blockBase[windowEnd - 1] + 16 > g.sourceSamples) {
    --windowEnd;
  }

  int block = firstBlock;
  for (; block < windowEnd; ++block) {
    const int first = block * kBlockSamples;
    if (!blockFits[block]) {
      GatheredBlock(rows, offset + first, wy0, wy1, weightLeft + first, weightRight + first,
                    target + first);
      continue;
    }
    const ptrdiff_t base = blockBase[block];
    const Windows w{rows.a + base, rows.b + base, rows.c + base, rows.d + base};
    Block(w, blockShuffle + static_cast<size_t>(block) * kBlockShuffleBytes, wy0, wy1,
          weightLeft + first, weightRight + first, target + first);
  }
  for (; block < endBlock; ++block) {
    const int first = block * kBlockSamples;
    GatheredBlock(rows, offset + first, wy0, wy1, weightLeft + first, weightRight + first,
                  target + first);
  }
}

}  // namespace lv::resize_detail
