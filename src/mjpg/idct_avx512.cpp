// The Chen-Wang integer inverse DCT with AVX-512: two blocks at once, the
// same integers as the literal transform of idct.cpp.
//
// Each 512-bit register holds the AVX2 transform's 256-bit register of both
// blocks (idct_avx2.cpp explains the paired coefficient order and the
// passes): the low half block a, the high half block b. The row pass and
// the 32-bit transpose work within 128-bit lanes and so are those of AVX2
// as they are; only the step that brings the row pairs of columns 0..3 and
// 4..7 together crosses lanes, which leaves the column pass's lanes in the
// order a 0..3, b 0..3, a 4..7, b 4..7. The blocks may have different
// level-shift biases: the rounding and clamp constants follow that order.
#include "cpu/intrinsics.h"

#include "cpu/simd.h"
#include "mjpg/idct.h"

namespace lv::mjpg {
namespace {

constexpr int32_t W1 = 2841;
constexpr int32_t W2 = 2676;
constexpr int32_t W3 = 2408;
constexpr int32_t W5 = 1609;
constexpr int32_t W6 = 1108;
constexpr int32_t W7 = 565;

LV_TARGET_AVX512 inline __m512i Pair(int16_t a, int16_t b) {
  return _mm512_set1_epi32(static_cast<int32_t>(
      (static_cast<uint32_t>(static_cast<uint16_t>(b)) << 16) | static_cast<uint16_t>(a)));
}

struct Stage {
  __m512i o[8];
};

// The reference's second to fourth stages, as in idct_avx2.cpp.
LV_TARGET_AVX512 inline Stage Butterflies(__m512i x0, __m512i x8, __m512i x2, __m512i x3,
                                          __m512i x4, __m512i x5, __m512i x6, __m512i x7) {
  const __m512i k181 = _mm512_set1_epi32(181);
  const __m512i k128 = _mm512_set1_epi32(128);
  __m512i x1 = _mm512_add_epi32(x4, x6);
  x4 = _mm512_sub_epi32(x4, x6);
  x6 = _mm512_add_epi32(x5, x7);
  x5 = _mm512_sub_epi32(x5, x7);
  x7 = _mm512_add_epi32(x8, x3);
  x8 = _mm512_sub_epi32(x8, x3);
  x3 = _mm512_add_epi32(x0, x2);
  x0 = _mm512_sub_epi32(x0, x2);
  x2 = _mm512_srai_epi32(_mm512_add_epi32(_mm512_mullo_epi32(_mm512_add_epi32(x4, x5), k181), k128),
                         8);
  x4 = _mm512_srai_epi32(_mm512_add_epi32(_mm512_mullo_epi32(_mm512_sub_epi32(x4, x5), k181), k128),
                         8);
  return Stage{{_mm512_add_epi32(x7, x1), _mm512_add_epi32(x3, x2), _mm512_add_epi32(x0, x4),
                _mm512_add_epi32(x8, x6), _mm512_sub_epi32(x8, x6), _mm512_sub_epi32(x0, x4),
                _mm512_sub_epi32(x3, x2), _mm512_sub_epi32(x7, x1)}};
}

LV_TARGET_AVX512 inline __m512i OddProduct(__m512i p, __m512i k) {
  return _mm512_srai_epi32(_mm512_add_epi32(_mm512_madd_epi16(p, k), _mm512_set1_epi32(4)), 3);
}

LV_TARGET_AVX512 inline __m512i RowOutputs(__m512i a, __m512i b) {
  return _mm512_packs_epi32(_mm512_srai_epi32(_mm512_slli_epi32(a, 8), 16),
                            _mm512_srai_epi32(_mm512_slli_epi32(b, 8), 16));
}

// Pair vector k of block a in the low half, of block b in the high one.
LV_TARGET_AVX512 inline __m512i Load2(const int16_t* a, const int16_t* b, int k) {
  return _mm512_inserti64x4(
      _mm512_castsi256_si512(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(a) + k)),
      _mm256_loadu_si256(reinterpret_cast<const __m256i*>(b) + k), 1);
}

// The same 32-bit value in the 128-bit lanes of block a (0 and 2) and of
// block b (1 and 3).
LV_TARGET_AVX512 inline __m512i PerBlock(int32_t a, int32_t b) {
  return _mm512_setr_epi32(a, a, a, a, b, b, b, b, a, a, a, a, b, b, b, b);
}

}  // namespace

LV_TARGET_AVX512 void IdctAvx512Pair(const int16_t* a, const int16_t* quantA, const int16_t* b,
                                     const int16_t* quantB, int16_t* outA, int16_t* outB,
                                     ptrdiff_t stride, int16_t biasA, int16_t biasB) {
  Stage row;
  {
    const __m512i p04 = _mm512_mullo_epi16(Load2(a, b, 0), Load2(quantA, quantB, 0));
    const __m512i p17 = _mm512_mullo_epi16(Load2(a, b, 1), Load2(quantA, quantB, 1));
    const __m512i p53 = _mm512_mullo_epi16(Load2(a, b, 2), Load2(quantA, quantB, 2));
    const __m512i p62 = _mm512_mullo_epi16(Load2(a, b, 3), Load2(quantA, quantB, 3));
    const __m512i round = _mm512_set1_epi32(128);
    row = Butterflies(_mm512_add_epi32(_mm512_madd_epi16(p04, Pair(2048, -2048)), round),
                      _mm512_add_epi32(_mm512_madd_epi16(p04, Pair(2048, 2048)), round),
                      _mm512_madd_epi16(p62, Pair(-W2, W6)), _mm512_madd_epi16(p62, Pair(W6, W2)),
                      _mm512_madd_epi16(p17, Pair(W1, W7)), _mm512_madd_epi16(p17, Pair(W7, -W1)),
                      _mm512_madd_epi16(p53, Pair(W5, W3)), _mm512_madd_epi16(p53, Pair(W3, -W5)));
  }
  const __m512i y0 = RowOutputs(row.o[0], row.o[4]);
  const __m512i y1 = RowOutputs(row.o[1], row.o[5]);
  const __m512i y2 = RowOutputs(row.o[2], row.o[6]);
  const __m512i y3 = RowOutputs(row.o[3], row.o[7]);
  const __m512i ab = _mm512_unpacklo_epi32(y0, y1);
  const __m512i bb = _mm512_unpackhi_epi32(y0, y1);
  const __m512i cb = _mm512_unpacklo_epi32(y2, y3);
  const __m512i db = _mm512_unpackhi_epi32(y2, y3);
  // Per block: e holds u0 | u2 of columns 0..3, f u1 | u3 of 0..3, g and h
  // the same of columns 4..7.
  const __m512i e = _mm512_unpacklo_epi64(ab, cb);
  const __m512i f = _mm512_unpackhi_epi64(ab, cb);
  const __m512i g = _mm512_unpacklo_epi64(bb, db);
  const __m512i h = _mm512_unpackhi_epi64(bb, db);
  // Lanes: a 0..3, b 0..3 from e or f; a 4..7, b 4..7 from g or h.
  const __m512i q04 = _mm512_shuffle_i64x2(e, g, 0x88);
  const __m512i q53 = _mm512_shuffle_i64x2(e, g, 0xDD);
  const __m512i q17 = _mm512_shuffle_i64x2(f, h, 0x88);
  const __m512i q62 = _mm512_shuffle_i64x2(f, h, 0xDD);

  const __m512i round = PerBlock(8192 + (int32_t{biasA} << 14), 8192 + (int32_t{biasB} << 14));
  const Stage col = Butterflies(_mm512_add_epi32(_mm512_madd_epi16(q04, Pair(256, -256)), round),
                                _mm512_add_epi32(_mm512_madd_epi16(q04, Pair(256, 256)), round),
                                OddProduct(q62, Pair(-W2, W6)), OddProduct(q62, Pair(W6, W2)),
                                OddProduct(q17, Pair(W1, W7)), OddProduct(q17, Pair(W7, -W1)),
                                OddProduct(q53, Pair(W5, W3)), OddProduct(q53, Pair(W3, -W5)));

  // After the pack, 64-bit units of row r and r + 4: a r 0..3, a r+4 0..3,
  // b r 0..3, b r+4 0..3, a r 4..7, a r+4 4..7, b r 4..7, b r+4 4..7; the
  // permutation makes the 128-bit lanes a r, b r, a r+4, b r+4.
  const __m512i rows = _mm512_setr_epi64(0, 4, 2, 6, 1, 5, 3, 7);
  const auto bound = [](int32_t v, int16_t bias) {
    const uint16_t s = static_cast<uint16_t>(v + bias);
    return static_cast<int32_t>((static_cast<uint32_t>(s) << 16) | s);
  };
  const __m512i low = PerBlock(bound(-256, biasA), bound(-256, biasB));
  const __m512i high = PerBlock(bound(255, biasA), bound(255, biasB));
  const bool adjacent = outB == outA + 8;
  for (int r = 0; r < 4; ++r) {
    __m512i packed =
        _mm512_packs_epi32(_mm512_srai_epi32(col.o[r], 14), _mm512_srai_epi32(col.o[r + 4], 14));
    packed = _mm512_permutexvar_epi64(rows, packed);
    packed = _mm512_min_epi16(_mm512_max_epi16(packed, low), high);
    if (adjacent) {
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(outA + r * stride),
                          _mm512_castsi512_si256(packed));
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(outA + (r + 4) * stride),
                          _mm512_extracti64x4_epi64(packed, 1));
    } else {
      _mm_storeu_si128(reinterpret_cast<__m128i*>(outA + r * stride),
                       _mm512_castsi512_si128(packed));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(outB + r * stride),
                       _mm512_extracti32x4_epi32(packed, 1));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(outA + (r + 4) * stride),
                       _mm512_extracti32x4_epi32(packed, 2));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(outB + (r + 4) * stride),
                       _mm512_extracti32x4_epi32(packed, 3));
    }
  }
}

}  // namespace lv::mjpg
