// The Chen-Wang integer inverse DCT (the algorithm of the MPEG-2 reference
// decoder's idct.c), in a literal scalar form and an SSE2 form.
//
// The vector form processes all eight rows (then all eight columns) at once.
// Each rotation of the reference, such as x8 = W7*(x4+x5); x4 = x8+(W1-W7)*x4,
// is rewritten as one multiply-add of interleaved 16-bit pairs
// (x4 = W1*x4 + W7*x5): its inputs are 16-bit, so both forms give the same
// 32-bit integer. The two products by 181 can exceed 32 bits on wild input;
// they are formed by shifts and adds so they wrap exactly as the scalar
// multiplication does. The shortcuts of the reference are not needed there:
// for an all-zero AC row or column the full computation yields the shortcut's
// value.
#include "mjpg/idct.h"

#include <emmintrin.h>

#include <algorithm>

namespace lv::mjpg {

const uint8_t kZigzagToNatural[64] = {
    0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,  12, 19, 26, 33, 40, 48,
    41, 34, 27, 20, 13, 6,  7,  14, 21, 28, 35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23,
    30, 37, 44, 51, 58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63};

namespace {

constexpr int32_t W1 = 2841;  // 2048*sqrt(2)*cos(1*pi/16)
constexpr int32_t W2 = 2676;  // 2048*sqrt(2)*cos(2*pi/16)
constexpr int32_t W3 = 2408;  // 2048*sqrt(2)*cos(3*pi/16)
constexpr int32_t W5 = 1609;  // 2048*sqrt(2)*cos(5*pi/16)
constexpr int32_t W6 = 1108;  // 2048*sqrt(2)*cos(6*pi/16)
constexpr int32_t W7 = 565;   // 2048*sqrt(2)*cos(7*pi/16)

// 32-bit wrapping arithmetic, as the reference's int arithmetic behaves.
inline int32_t Mul(int32_t a, int32_t b) {
  return static_cast<int32_t>(static_cast<uint32_t>(a) * static_cast<uint32_t>(b));
}
inline int32_t Add(int32_t a, int32_t b) {
  return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}

// The reference's clamp table maps -512..511 to -256..255; indices outside
// it (possible only on wild input) clamp the same way.
inline int16_t Clip(int32_t v) {
  return static_cast<int16_t>(std::clamp(v, -256, 255));
}

void IdctRow(int16_t* blk) {
  int32_t x0, x1, x2, x3, x4, x5, x6, x7, x8;
  x1 = blk[4] * 2048;
  x2 = blk[6];
  x3 = blk[2];
  x4 = blk[1];
  x5 = blk[7];
  x6 = blk[5];
  x7 = blk[3];
  if ((x1 | x2 | x3 | x4 | x5 | x6 | x7) == 0) {
    int16_t dc = static_cast<int16_t>(blk[0] * 8);
    for (int i = 0; i < 8; ++i) blk[i] = dc;
    return;
  }
  x0 = blk[0] * 2048 + 128;  // rounding for the fourth stage

  // first stage
  x8 = W7 * (x4 + x5);
  x4 = x8 + (W1 - W7) * x4;
  x5 = x8 - (W1 + W7) * x5;
  x8 = W3 * (x6 + x7);
  x6 = x8 - (W3 - W5) * x6;
  x7 = x8 - (W3 + W5) * x7;

  // second stage
  x8 = x0 + x1;
  x0 -= x1;
  x1 = W6 * (x3 + x2);
  x2 = x1 - (W2 + W6) * x2;
  x3 = x1 + (W2 - W6) * x3;
  x1 = x4 + x6;
  x4 -= x6;
  x6 = x5 + x7;
  x5 -= x7;

  // third stage
  x7 = x8 + x3;
  x8 -= x3;
  x3 = x0 + x2;
  x0 -= x2;
  x2 = Add(Mul(181, x4 + x5), 128) >> 8;
  x4 = Add(Mul(181, x4 - x5), 128) >> 8;

  // fourth stage: kept as 16-bit values, as the reference's short block
  blk[0] = static_cast<int16_t>((x7 + x1) >> 8);
  blk[1] = static_cast<int16_t>((x3 + x2) >> 8);
  blk[2] = static_cast<int16_t>((x0 + x4) >> 8);
  blk[3] = static_cast<int16_t>((x8 + x6) >> 8);
  blk[4] = static_cast<int16_t>((x8 - x6) >> 8);
  blk[5] = static_cast<int16_t>((x0 - x4) >> 8);
  blk[6] = static_cast<int16_t>((x3 - x2) >> 8);
  blk[7] = static_cast<int16_t>((x7 - x1) >> 8);
}

void IdctColumn(int16_t* blk) {
  int32_t x0, x1, x2, x3, x4, x5, x6, x7, x8;
  x1 = blk[8 * 4] * 256;
  x2 = blk[8 * 6];
  x3 = blk[8 * 2];
  x4 = blk[8 * 1];
  x5 = blk[8 * 7];
  x6 = blk[8 * 5];
  x7 = blk[8 * 3];
  if ((x1 | x2 | x3 | x4 | x5 | x6 | x7) == 0) {
    int16_t v = Clip((blk[0] + 32) >> 6);
    for (int i = 0; i < 8; ++i) blk[8 * i] = v;
    return;
  }
  x0 = blk[8 * 0] * 256 + 8192;

  // first stage
  x8 = W7 * (x4 + x5) + 4;
  x4 = (x8 + (W1 - W7) * x4) >> 3;
  x5 = (x8 - (W1 + W7) * x5) >> 3;
  x8 = W3 * (x6 + x7) + 4;
  x6 = (x8 - (W3 - W5) * x6) >> 3;
  x7 = (x8 - (W3 + W5) * x7) >> 3;

  // second stage
  x8 = x0 + x1;
  x0 -= x1;
  x1 = W6 * (x3 + x2) + 4;
  x2 = (x1 - (W2 + W6) * x2) >> 3;
  x3 = (x1 + (W2 - W6) * x3) >> 3;
  x1 = x4 + x6;
  x4 -= x6;
  x6 = x5 + x7;
  x5 -= x7;

  // third stage
  x7 = x8 + x3;
  x8 -= x3;
  x3 = x0 + x2;
  x0 -= x2;
  x2 = Add(Mul(181, x4 + x5), 128) >> 8;
  x4 = Add(Mul(181, x4 - x5), 128) >> 8;

  // fourth stage
  blk[8 * 0] = Clip((x7 + x1) >> 14);
  blk[8 * 1] = Clip((x3 + x2) >> 14);
  blk[8 * 2] = Clip((x0 + x4) >> 14);
  blk[8 * 3] = Clip((x8 + x6) >> 14);
  blk[8 * 4] = Clip((x8 - x6) >> 14);
  blk[8 * 5] = Clip((x0 - x4) >> 14);
  blk[8 * 6] = Clip((x3 - x2) >> 14);
  blk[8 * 7] = Clip((x7 - x1) >> 14);
}

// --- SSE2 ---------------------------------------------------------------

inline __m128i Pair(int16_t a, int16_t b) {
  return _mm_set1_epi32(static_cast<int32_t>(
      (static_cast<uint32_t>(static_cast<uint16_t>(b)) << 16) | static_cast<uint16_t>(a)));
}

// 181 * v, wrapping like a 32-bit multiplication (181 = 128 + 32 + 16 + 4 + 1).
inline __m128i Times181(__m128i v) {
  __m128i r = _mm_add_epi32(_mm_slli_epi32(v, 7), _mm_slli_epi32(v, 5));
  r = _mm_add_epi32(r, _mm_slli_epi32(v, 4));
  r = _mm_add_epi32(r, _mm_slli_epi32(v, 2));
  return _mm_add_epi32(r, v);
}

inline void Transpose(__m128i r[8]) {
  __m128i a0 = _mm_unpacklo_epi16(r[0], r[1]);
  __m128i a1 = _mm_unpackhi_epi16(r[0], r[1]);
  __m128i a2 = _mm_unpacklo_epi16(r[2], r[3]);
  __m128i a3 = _mm_unpackhi_epi16(r[2], r[3]);
  __m128i a4 = _mm_unpacklo_epi16(r[4], r[5]);
  __m128i a5 = _mm_unpackhi_epi16(r[4], r[5]);
  __m128i a6 = _mm_unpacklo_epi16(r[6], r[7]);
  __m128i a7 = _mm_unpackhi_epi16(r[6], r[7]);
  __m128i b0 = _mm_unpacklo_epi32(a0, a2);
  __m128i b1 = _mm_unpackhi_epi32(a0, a2);
  __m128i b2 = _mm_unpacklo_epi32(a1, a3);
  __m128i b3 = _mm_unpackhi_epi32(a1, a3);
  __m128i b4 = _mm_unpacklo_epi32(a4, a6);
  __m128i b5 = _mm_unpackhi_epi32(a4, a6);
  __m128i b6 = _mm_unpacklo_epi32(a5, a7);
  __m128i b7 = _mm_unpackhi_epi32(a5, a7);
  r[0] = _mm_unpacklo_epi64(b0, b4);
  r[1] = _mm_unpackhi_epi64(b0, b4);
  r[2] = _mm_unpacklo_epi64(b1, b5);
  r[3] = _mm_unpackhi_epi64(b1, b5);
  r[4] = _mm_unpacklo_epi64(b2, b6);
  r[5] = _mm_unpackhi_epi64(b2, b6);
  r[6] = _mm_unpacklo_epi64(b3, b7);
  r[7] = _mm_unpackhi_epi64(b3, b7);
}

// One pass over eight lanes; v[k] holds input k of each lane. The row pass
// (kColumn false) scales the even part by 2048 and adds 128, keeps 16-bit
// outputs of >> 8; the column pass scales by 256, adds 8192, rounds the odd
// products with +4 >> 3 and clamps outputs of >> 14.
// halves is 1 when lanes 4 to 7 are known to be all zero: their outputs are
// then zero in the row pass ((0 + 128) >> 8), and only lanes 0 to 3 are
// computed.
template <bool kColumn>
inline void Pass(__m128i v[8], int halves) {
  const __m128i kEvenSum = kColumn ? Pair(256, 256) : Pair(2048, 2048);
  const __m128i kEvenDiff = kColumn ? Pair(256, -256) : Pair(2048, -2048);
  const __m128i kEvenRound = _mm_set1_epi32(kColumn ? 8192 : 128);
  const __m128i k17a = Pair(W1, W7);   // x4 = W1*x4 + W7*x5
  const __m128i k17b = Pair(W7, -W1);  // x5 = W7*x4 - W1*x5
  const __m128i k53a = Pair(W5, W3);   // x6 = W5*x6 + W3*x7
  const __m128i k53b = Pair(W3, -W5);  // x7 = W3*x6 - W5*x7
  const __m128i k26a = Pair(-W2, W6);  // x2 = W6*x3 - W2*x2  (pairs: x2, x3)
  const __m128i k26b = Pair(W6, W2);   // x3 = W2*x3 + W6*x2
  const __m128i kFour = _mm_set1_epi32(4);
  const __m128i k128 = _mm_set1_epi32(128);

  __m128i out[2][8];
  if (halves == 1) {
    for (__m128i& o : out[1]) o = _mm_setzero_si128();
  }
  for (int half = 0; half < halves; ++half) {
    auto interleave = [half](__m128i a, __m128i b) {
      return half == 0 ? _mm_unpacklo_epi16(a, b) : _mm_unpackhi_epi16(a, b);
    };
    __m128i p04 = interleave(v[0], v[4]);
    __m128i p17 = interleave(v[1], v[7]);
    __m128i p53 = interleave(v[5], v[3]);
    __m128i p62 = interleave(v[6], v[2]);

    __m128i x8 = _mm_add_epi32(_mm_madd_epi16(p04, kEvenSum), kEvenRound);
    __m128i x0 = _mm_add_epi32(_mm_madd_epi16(p04, kEvenDiff), kEvenRound);
    __m128i x4 = _mm_madd_epi16(p17, k17a);
    __m128i x5 = _mm_madd_epi16(p17, k17b);
    __m128i x6 = _mm_madd_epi16(p53, k53a);
    __m128i x7 = _mm_madd_epi16(p53, k53b);
    __m128i x2 = _mm_madd_epi16(p62, k26a);
    __m128i x3 = _mm_madd_epi16(p62, k26b);
    if (kColumn) {
      x4 = _mm_srai_epi32(_mm_add_epi32(x4, kFour), 3);
      x5 = _mm_srai_epi32(_mm_add_epi32(x5, kFour), 3);
      x6 = _mm_srai_epi32(_mm_add_epi32(x6, kFour), 3);
      x7 = _mm_srai_epi32(_mm_add_epi32(x7, kFour), 3);
      x2 = _mm_srai_epi32(_mm_add_epi32(x2, kFour), 3);
      x3 = _mm_srai_epi32(_mm_add_epi32(x3, kFour), 3);
    }
    // second stage
    __m128i x1 = _mm_add_epi32(x4, x6);
    x4 = _mm_sub_epi32(x4, x6);
    x6 = _mm_add_epi32(x5, x7);
    x5 = _mm_sub_epi32(x5, x7);
    // third stage
    x7 = _mm_add_epi32(x8, x3);
    x8 = _mm_sub_epi32(x8, x3);
    x3 = _mm_add_epi32(x0, x2);
    x0 = _mm_sub_epi32(x0, x2);
    x2 = _mm_srai_epi32(_mm_add_epi32(Times181(_mm_add_epi32(x4, x5)), k128), 8);
    x4 = _mm_srai_epi32(_mm_add_epi32(Times181(_mm_sub_epi32(x4, x5)), k128), 8);
    // fourth stage
    __m128i* o = out[half];
    o[0] = _mm_add_epi32(x7, x1);
    o[1] = _mm_add_epi32(x3, x2);
    o[2] = _mm_add_epi32(x0, x4);
    o[3] = _mm_add_epi32(x8, x6);
    o[4] = _mm_sub_epi32(x8, x6);
    o[5] = _mm_sub_epi32(x0, x4);
    o[6] = _mm_sub_epi32(x3, x2);
    o[7] = _mm_sub_epi32(x7, x1);
  }
  if (kColumn) {
    const __m128i kLow = _mm_set1_epi16(-256);
    const __m128i kHigh = _mm_set1_epi16(255);
    for (int k = 0; k < 8; ++k) {
      // Saturating to 16 bits first does not change the clamp's result.
      __m128i packed =
          _mm_packs_epi32(_mm_srai_epi32(out[0][k], 14), _mm_srai_epi32(out[1][k], 14));
      v[k] = _mm_min_epi16(_mm_max_epi16(packed, kLow), kHigh);
    }
  } else {
    for (int k = 0; k < 8; ++k) {
      // Keep the low 16 bits, as storing into a 16-bit value does.
      __m128i lo = _mm_srai_epi32(_mm_slli_epi32(_mm_srai_epi32(out[0][k], 8), 16), 16);
      __m128i hi = _mm_srai_epi32(_mm_slli_epi32(_mm_srai_epi32(out[1][k], 8), 16), 16);
      v[k] = _mm_packs_epi32(lo, hi);
    }
  }
}

}  // namespace

void IdctScalar(const int16_t* coefficients, int16_t* output, ptrdiff_t stride, int16_t bias) {
  int16_t blk[64];
  std::copy(coefficients, coefficients + 64, blk);
  for (int i = 0; i < 8; ++i) IdctRow(blk + 8 * i);
  for (int i = 0; i < 8; ++i) IdctColumn(blk + i);
  for (int r = 0; r < 8; ++r) {
    for (int k = 0; k < 8; ++k) {
      output[r * stride + k] = static_cast<int16_t>(blk[8 * r + k] + bias);
    }
  }
}

void IdctSse2(const int16_t* coefficients, const int16_t* quant, int16_t* output, ptrdiff_t stride,
              int16_t bias) {
  __m128i v[8];
  for (int r = 0; r < 8; ++r) {
    v[r] = _mm_mullo_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(coefficients + 8 * r)),
                           _mm_loadu_si128(reinterpret_cast<const __m128i*>(quant + 8 * r)));
  }
  // Sparse blocks often have nothing in their lower four rows.
  const __m128i lower = _mm_or_si128(_mm_or_si128(v[4], v[5]), _mm_or_si128(v[6], v[7]));
  const bool lowerZero = _mm_movemask_epi8(_mm_cmpeq_epi8(lower, _mm_setzero_si128())) == 0xFFFF;
  Transpose(v);                       // v[k]: coefficient k of every row
  Pass<false>(v, lowerZero ? 1 : 2);  // v[k]: row output k of every row
  Transpose(v);                       // v[r]: row r, one lane per column
  Pass<true>(v, 2);                   // v[r]: output row r
  const __m128i b = _mm_set1_epi16(bias);
  for (int r = 0; r < 8; ++r) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(output + r * stride), _mm_add_epi16(v[r], b));
  }
}

int16_t DcOnlySample(int16_t dc, int16_t bias) {
  int16_t row = static_cast<int16_t>(dc * 8);
  return static_cast<int16_t>(Clip((row + 32) >> 6) + bias);
}

}  // namespace lv::mjpg
