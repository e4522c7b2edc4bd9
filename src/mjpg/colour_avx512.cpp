// The colour stage with AVX-512 for the 16-wide MCUs (4:2:2 and 4:2:0):
// four MCU rows per register, one in each 128-bit lane.
//
// Every step works within 128-bit lanes, so each lane computes exactly what
// a lane of the AVX2 kernels (colour_avx2.cpp) computes for the same row:
// the same multiply-adds, shifts and saturations, the same in-lane byte
// shuffles. The blends that pick each output byte from its channel take
// constant mask registers instead of byte masks. The 8-wide shapes keep the
// AVX2 kernels: a row of theirs fills only half a lane.
#include "cpu/intrinsics.h"

#include "mjpg/colour.h"

namespace lv::mjpg {
namespace {

struct InterleaveMasks {
  // All four 128-bit lanes alike: the byte of pixel p of channel c goes to
  // byte (3p + c) mod 16 (3 * 11 = 1 mod 16, so no two pixels collide).
  alignas(64) uint8_t shuffle[3][64];  // [channel]: pixel at each byte
  uint64_t takeGreen[3];               // [output register]: bytes green goes to
  uint64_t takeRed[3];
  constexpr InterleaveMasks() : shuffle{}, takeGreen{}, takeRed{} {
    for (int i = 0; i < 64; ++i) {
      const int j = i % 16;
      for (int c = 0; c < 3; ++c) {
        shuffle[c][i] = static_cast<uint8_t>(((j - c + 16) * 11) % 16);
      }
      for (int m = 0; m < 3; ++m) {
        const int channel = (16 * m + j) % 3;
        if (channel == 1) takeGreen[m] |= uint64_t{1} << i;
        if (channel == 2) takeRed[m] |= uint64_t{1} << i;
      }
    }
  }
};
constexpr InterleaveMasks kMasks;

LV_TARGET_AVX512 inline __m512i Shuffle(int channel) {
  return _mm512_load_si512(kMasks.shuffle[channel]);
}

// Half of each of four 16-sample rows from `row` on, row r + j in lane j:
// kHalf 0 the first eight samples, 1 the last eight. Two loads and one
// lane shuffle, where a load of each half would take a lane insert each.
template <int kHalf>
LV_TARGET_AVX512 inline __m512i Halves4(const int16_t* row) {
  const __m512i a = _mm512_loadu_si512(row);
  const __m512i b = _mm512_loadu_si512(row + 32);
  constexpr int kSelect = kHalf == 0 ? _MM_SHUFFLE(2, 0, 2, 0) : _MM_SHUFFLE(3, 1, 3, 1);
  return _mm512_shuffle_i64x2(a, b, kSelect);
}

// The first eight samples of the 16-sample rows `row` and `row` + 1, each
// in two lanes.
LV_TARGET_AVX512 inline __m512i Doubled2(const int16_t* row) {
  const __m512i a = _mm512_loadu_si512(row);
  return _mm512_shuffle_i64x2(a, a, _MM_SHUFFLE(2, 2, 0, 0));
}

LV_TARGET_AVX512 inline __m512i Coefficients(int16_t cb, int16_t cr) {
  return _mm512_set1_epi32(static_cast<int32_t>(
      (static_cast<uint32_t>(static_cast<uint16_t>(cr)) << 16) | static_cast<uint16_t>(cb)));
}

struct Channels {
  __m512i blue, green, red;
};

LV_TARGET_AVX512 inline __m512i Term(__m512i lo, __m512i hi, __m512i k) {
  return _mm512_packs_epi32(_mm512_srai_epi32(_mm512_madd_epi16(lo, k), 8),
                            _mm512_srai_epi32(_mm512_madd_epi16(hi, k), 8));
}

// The chroma terms of eight samples of each of four chroma rows.
LV_TARGET_AVX512 inline Channels Terms(__m512i cb, __m512i cr) {
  const __m512i lo = _mm512_unpacklo_epi16(cb, cr);
  const __m512i hi = _mm512_unpackhi_epi16(cb, cr);
  return {Term(lo, hi, Coefficients(411, -29)), Term(lo, hi, Coefficients(-159, -220)),
          Term(lo, hi, Coefficients(18, 367))};
}

// Sixteen pixels per lane, each chroma term shared by two neighbours: y0
// holds pixels 0..7 of each row, y1 pixels 8..15.
LV_TARGET_AVX512 inline __m512i Pixels16(__m512i y0, __m512i y1, __m512i term) {
  return _mm512_packus_epi16(_mm512_add_epi16(y0, _mm512_unpacklo_epi16(term, term)),
                             _mm512_add_epi16(y1, _mm512_unpackhi_epi16(term, term)));
}

// The 48 bytes of the row in lane kLane of the three output registers.
template <int kLane>
LV_TARGET_AVX512 inline void StoreRow(uint8_t* row, const __m512i (&out)[3]) {
  for (int m = 0; m < 3; ++m) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(row + 16 * m),
                     _mm512_extracti32x4_epi32(out[m], kLane));
  }
}

// Luma rows i to i + 3 of a 16-wide MCU with their chroma terms t (lane r
// for row i + r); rows from `rows` on lie past the picture and are left out.
LV_TARGET_AVX512 inline void Rows16(const McuPlanes& planes, const McuTarget& target, int i,
                                    int rows, const Channels& t) {
  const int16_t* y = planes.luma + 16 * i;
  const __m512i y0 = Halves4<0>(y);
  const __m512i y1 = Halves4<1>(y);
  const __m512i b = _mm512_shuffle_epi8(Pixels16(y0, y1, t.blue), Shuffle(0));
  const __m512i g = _mm512_shuffle_epi8(Pixels16(y0, y1, t.green), Shuffle(1));
  const __m512i r = _mm512_shuffle_epi8(Pixels16(y0, y1, t.red), Shuffle(2));
  __m512i out[3];
  for (int m = 0; m < 3; ++m) {
    out[m] = _mm512_mask_blend_epi8(kMasks.takeRed[m],
                                    _mm512_mask_blend_epi8(kMasks.takeGreen[m], b, g), r);
  }
  StoreRow<0>(RowAddress(target, i), out);
  if (i + 1 < rows) StoreRow<1>(RowAddress(target, i + 1), out);
  if (i + 2 < rows) StoreRow<2>(RowAddress(target, i + 2), out);
  if (i + 3 < rows) StoreRow<3>(RowAddress(target, i + 3), out);
}

// Plane rows past the picture's bottom are still inside the planes, so four
// rows are always read whole.
LV_TARGET_AVX512 void Ycc422Avx512(const McuPlanes& planes, const McuTarget& target) {
  const int rows = RowsInside(target, 8);
  for (int i = 0; i < rows; i += 4) {
    const Channels t = Terms(Halves4<0>(planes.cb + 16 * i), Halves4<0>(planes.cr + 16 * i));
    Rows16(planes, target, i, rows, t);
  }
}

// Chroma rows k and k + 1 serve luma rows 2k to 2k + 3: each chroma row is
// loaded into the two lanes of the luma rows it serves.
LV_TARGET_AVX512 void Ycc420Avx512(const McuPlanes& planes, const McuTarget& target) {
  const int rows = RowsInside(target, 16);
  for (int k = 0; 2 * k < rows; k += 2) {
    const int16_t* cb = planes.cb + 16 * k;
    const int16_t* cr = planes.cr + 16 * k;
    const Channels t = Terms(Doubled2(cb), Doubled2(cr));
    Rows16(planes, target, 2 * k, rows, t);
  }
}

}  // namespace

const ColourKernels kAvx512ColourKernels = {GreyAvx2, Ycc444Avx2, Ycc422Avx512, Ycc420Avx512};

}  // namespace lv::mjpg
