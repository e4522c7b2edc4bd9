// The Chen-Wang integer inverse DCT with AVX2: the same integers as the
// literal transform of idct.cpp, eight rows (then eight columns) per pass in
// 32-bit lanes.
//
// Every multiplication of a pass is a multiply-add of two 16-bit inputs, the
// pairs (0, 4), (1, 7), (5, 3) and (6, 2) of the reference's x0..x7 (see
// idct.cpp for how each rotation becomes one multiply-add). The entropy
// decoder writes the coefficients straight into that paired order, so the
// row pass loads its four pair vectors with no transpose:
//   position of (row r, column c) = 16 * (slot(c) / 2) + 2 * slot(r) + slot(c) % 2
// with slot = 0, 2, 7, 5, 1, 4, 6, 3 for 0..7: lane slot(r) of a pair vector
// holds row r, so that lanes 0..7 are rows 0, 4, 1, 7, 5, 3, 6, 2 and the row
// pairs sit in adjacent lanes. The row outputs
// then come out in that same lane order, with the row pairs the column pass
// needs already side by side: one 32-bit transpose turns them into the
// column pass's pair vectors, lanes now being columns 0..7 in order.
//
// The products by 181 use a 32-bit multiply that keeps the low 32 bits, so
// they wrap exactly as the reference does on wild input. The column pass
// adds the level-shift bias before its final >> 14 as bias << 14, which
// commutes with the shift and cannot overflow (those sums stay below 2^27),
// and clamps to -256 + bias .. 255 + bias.
#include <immintrin.h>

#include "mjpg/idct.h"

namespace lv::mjpg {
namespace {

constexpr int32_t W1 = 2841;
constexpr int32_t W2 = 2676;
constexpr int32_t W3 = 2408;
constexpr int32_t W5 = 1609;
constexpr int32_t W6 = 1108;
constexpr int32_t W7 = 565;

// Lane of each row, and pair slot of each column, in the paired order.
constexpr uint8_t kSlot[8] = {0, 2, 7, 5, 1, 4, 6, 3};

struct PairedOrder {
  uint8_t fromNatural[64];
  uint8_t fromZigzag[64];
  constexpr PairedOrder() : fromNatural{}, fromZigzag{} {
    for (int r = 0; r < 8; ++r) {
      for (int c = 0; c < 8; ++c) {
        fromNatural[8 * r + c] =
            static_cast<uint8_t>(16 * (kSlot[c] / 2) + 2 * kSlot[r] + kSlot[c] % 2);
      }
    }
    // T.81 Figure 5, as in kZigzagToNatural (constexpr here).
    constexpr uint8_t zigzag[64] = {0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,
                                    12, 19, 26, 33, 40, 48, 41, 34, 27, 20, 13, 6,  7,  14, 21, 28,
                                    35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23, 30, 37, 44, 51,
                                    58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63};
    for (int k = 0; k < 64; ++k) fromZigzag[k] = fromNatural[zigzag[k]];
  }
};
constexpr PairedOrder kPaired;

__attribute__((target("avx2"))) inline __m256i Pair(int16_t a, int16_t b) {
  return _mm256_set1_epi32(static_cast<int32_t>(
      (static_cast<uint32_t>(static_cast<uint16_t>(b)) << 16) | static_cast<uint16_t>(a)));
}

// The reference's passes from the pair products on: x8, x0 are the even
// part, (x4, x5), (x6, x7), (x2, x3) the rotated pairs.
struct Stage {
  __m256i o[8];
};

__attribute__((target("avx2"))) inline Stage Butterflies(__m256i x0, __m256i x8, __m256i x2,
                                                         __m256i x3, __m256i x4, __m256i x5,
                                                         __m256i x6, __m256i x7) {
  const __m256i k181 = _mm256_set1_epi32(181);
  const __m256i k128 = _mm256_set1_epi32(128);
  // second stage
  __m256i x1 = _mm256_add_epi32(x4, x6);
  x4 = _mm256_sub_epi32(x4, x6);
  x6 = _mm256_add_epi32(x5, x7);
  x5 = _mm256_sub_epi32(x5, x7);
  // third stage
  x7 = _mm256_add_epi32(x8, x3);
  x8 = _mm256_sub_epi32(x8, x3);
  x3 = _mm256_add_epi32(x0, x2);
  x0 = _mm256_sub_epi32(x0, x2);
  x2 = _mm256_srai_epi32(_mm256_add_epi32(_mm256_mullo_epi32(_mm256_add_epi32(x4, x5), k181), k128),
                         8);
  x4 = _mm256_srai_epi32(_mm256_add_epi32(_mm256_mullo_epi32(_mm256_sub_epi32(x4, x5), k181), k128),
                         8);
  // fourth stage, before the final shift
  return Stage{{_mm256_add_epi32(x7, x1), _mm256_add_epi32(x3, x2), _mm256_add_epi32(x0, x4),
                _mm256_add_epi32(x8, x6), _mm256_sub_epi32(x8, x6), _mm256_sub_epi32(x0, x4),
                _mm256_sub_epi32(x3, x2), _mm256_sub_epi32(x7, x1)}};
}

// (p . k + 4) >> 3: the column pass's rounded odd products.
__attribute__((target("avx2"))) inline __m256i OddProduct(__m256i p, __m256i k) {
  return _mm256_srai_epi32(_mm256_add_epi32(_mm256_madd_epi16(p, k), _mm256_set1_epi32(4)), 3);
}

// Row outputs k and k + 4 as 16-bit values: the low 16 bits of o >> 8,
// sign-extended, packed (lane order of packs: k 0-3, k+4 0-3 | k 4-7, k+4 4-7).
__attribute__((target("avx2"))) inline __m256i RowOutputs(__m256i a, __m256i b) {
  return _mm256_packs_epi32(_mm256_srai_epi32(_mm256_slli_epi32(a, 8), 16),
                            _mm256_srai_epi32(_mm256_slli_epi32(b, 8), 16));
}

// Pair vector k of the coefficients times the table.
__attribute__((target("avx2"))) inline __m256i Dequantised(const int16_t* coefficients,
                                                           const int16_t* quant, int k) {
  return _mm256_mullo_epi16(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(coefficients) + k),
                            _mm256_loadu_si256(reinterpret_cast<const __m256i*>(quant) + k));
}

}  // namespace

const uint8_t* const kZigzagToPaired = kPaired.fromZigzag;
const uint8_t* const kNaturalToPaired = kPaired.fromNatural;

__attribute__((target("avx2"))) void IdctAvx2(const int16_t* coefficients, const int16_t* quant,
                                              int16_t* output, ptrdiff_t stride, int16_t bias) {
  // Row pass: lanes are rows 0, 4, 1, 7, 5, 3, 6, 2.
  Stage row;
  {
    const __m256i p04 = Dequantised(coefficients, quant, 0);
    const __m256i p17 = Dequantised(coefficients, quant, 1);
    const __m256i p53 = Dequantised(coefficients, quant, 2);
    const __m256i p62 = Dequantised(coefficients, quant, 3);
    const __m256i round = _mm256_set1_epi32(128);
    row = Butterflies(_mm256_add_epi32(_mm256_madd_epi16(p04, Pair(2048, -2048)), round),
                      _mm256_add_epi32(_mm256_madd_epi16(p04, Pair(2048, 2048)), round),
                      _mm256_madd_epi16(p62, Pair(-W2, W6)), _mm256_madd_epi16(p62, Pair(W6, W2)),
                      _mm256_madd_epi16(p17, Pair(W1, W7)), _mm256_madd_epi16(p17, Pair(W7, -W1)),
                      _mm256_madd_epi16(p53, Pair(W5, W3)), _mm256_madd_epi16(p53, Pair(W3, -W5)));
  }
  // 32-bit transpose: a 32-bit unit u of row output k is the row pair u of
  // column k. y[j] holds columns j and j + 4.
  const __m256i y0 = RowOutputs(row.o[0], row.o[4]);
  const __m256i y1 = RowOutputs(row.o[1], row.o[5]);
  const __m256i y2 = RowOutputs(row.o[2], row.o[6]);
  const __m256i y3 = RowOutputs(row.o[3], row.o[7]);
  const __m256i a = _mm256_unpacklo_epi32(y0, y1);  // 0u0 1u0 0u1 1u1 | 0u2 1u2 0u3 1u3
  const __m256i b = _mm256_unpackhi_epi32(y0, y1);  // columns 4 and 5
  const __m256i c = _mm256_unpacklo_epi32(y2, y3);  // columns 2 and 3
  const __m256i d = _mm256_unpackhi_epi32(y2, y3);  // columns 6 and 7
  const __m256i e = _mm256_unpacklo_epi64(a, c);    // u0 of 0..3 | u2 of 0..3
  const __m256i f = _mm256_unpackhi_epi64(a, c);    // u1 of 0..3 | u3 of 0..3
  const __m256i g = _mm256_unpacklo_epi64(b, d);    // u0 of 4..7 | u2 of 4..7
  const __m256i h = _mm256_unpackhi_epi64(b, d);    // u1 of 4..7 | u3 of 4..7
  const __m256i q04 = _mm256_permute2x128_si256(e, g, 0x20);
  const __m256i q53 = _mm256_permute2x128_si256(e, g, 0x31);
  const __m256i q17 = _mm256_permute2x128_si256(f, h, 0x20);
  const __m256i q62 = _mm256_permute2x128_si256(f, h, 0x31);

  // Column pass: lane l is column l.
  const __m256i round = _mm256_set1_epi32(8192 + (int32_t{bias} << 14));
  const Stage col = Butterflies(_mm256_add_epi32(_mm256_madd_epi16(q04, Pair(256, -256)), round),
                                _mm256_add_epi32(_mm256_madd_epi16(q04, Pair(256, 256)), round),
                                OddProduct(q62, Pair(-W2, W6)), OddProduct(q62, Pair(W6, W2)),
                                OddProduct(q17, Pair(W1, W7)), OddProduct(q17, Pair(W7, -W1)),
                                OddProduct(q53, Pair(W5, W3)), OddProduct(q53, Pair(W3, -W5)));

  const __m256i low = _mm256_set1_epi16(static_cast<int16_t>(-256 + bias));
  const __m256i high = _mm256_set1_epi16(static_cast<int16_t>(255 + bias));
  for (int r = 0; r < 4; ++r) {
    // Saturating to 16 bits first does not change the clamp's result.
    __m256i packed =
        _mm256_packs_epi32(_mm256_srai_epi32(col.o[r], 14), _mm256_srai_epi32(col.o[r + 4], 14));
    packed = _mm256_permute4x64_epi64(packed, 0xD8);  // row r | row r + 4
    packed = _mm256_min_epi16(_mm256_max_epi16(packed, low), high);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(output + r * stride),
                     _mm256_castsi256_si128(packed));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(output + (r + 4) * stride),
                     _mm256_extracti128_si256(packed, 1));
  }
}

}  // namespace lv::mjpg
