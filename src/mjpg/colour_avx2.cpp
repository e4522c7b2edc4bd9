// The colour stage with AVX2: two MCU rows per register, one in each
// 128-bit lane, for the four common MCU shapes.
//
// The arithmetic is that of the SSE kernels (colour.cpp): the chroma terms
// (matrix row . (Cb, Cr)) >> 8 by 16-bit multiply-adds, duplicated across
// the pixels a sample covers, Y added and saturated to bytes. The blue,
// green and red bytes of 16 pixels become 48 interleaved bytes with one
// shuffle per channel, which puts pixel p of channel c at byte (3p + c) mod
// 16 (3 is invertible mod 16, so no two pixels collide), and two blends per
// 16 output bytes, which take each byte from the channel it belongs to.
#include <immintrin.h>

#include "mjpg/colour.h"

namespace lv::mjpg {
namespace {

struct InterleaveMasks {
  // Both 128-bit lanes alike.
  alignas(32) uint8_t shuffle[3][32];    // [channel]: pixel at each byte
  alignas(32) uint8_t takeGreen[3][32];  // [output register]: 0x80 where green goes
  alignas(32) uint8_t takeRed[3][32];
  constexpr InterleaveMasks() : shuffle{}, takeGreen{}, takeRed{} {
    for (int i = 0; i < 32; ++i) {
      const int j = i % 16;
      for (int c = 0; c < 3; ++c) {
        shuffle[c][i] = static_cast<uint8_t>(((j - c + 16) * 11) % 16);  // 3 * 11 = 1 mod 16
      }
      for (int m = 0; m < 3; ++m) {
        const int channel = (16 * m + j) % 3;
        takeGreen[m][i] = channel == 1 ? 0x80 : 0;
        takeRed[m][i] = channel == 2 ? 0x80 : 0;
      }
    }
  }
};
constexpr InterleaveMasks kMasks;

__attribute__((target("avx2"))) inline __m256i Mask(const uint8_t* p) {
  return _mm256_load_si256(reinterpret_cast<const __m256i*>(p));
}

// Eight samples of row a in the low lane, eight of row b in the high one.
__attribute__((target("avx2"))) inline __m256i Load2(const int16_t* a, const int16_t* b) {
  return _mm256_inserti128_si256(
      _mm256_castsi128_si256(_mm_load_si128(reinterpret_cast<const __m128i*>(a))),
      _mm_load_si128(reinterpret_cast<const __m128i*>(b)), 1);
}

__attribute__((target("avx2"))) inline __m256i Coefficients(int16_t cb, int16_t cr) {
  return _mm256_set1_epi32(static_cast<int32_t>(
      (static_cast<uint32_t>(static_cast<uint16_t>(cr)) << 16) | static_cast<uint16_t>(cb)));
}

struct Channels {
  __m256i blue, green, red;
};

__attribute__((target("avx2"))) inline __m256i Term(__m256i lo, __m256i hi, __m256i k) {
  return _mm256_packs_epi32(_mm256_srai_epi32(_mm256_madd_epi16(lo, k), 8),
                            _mm256_srai_epi32(_mm256_madd_epi16(hi, k), 8));
}

// The chroma terms of eight samples of each of two chroma rows.
__attribute__((target("avx2"))) inline Channels Terms(__m256i cb, __m256i cr) {
  const __m256i lo = _mm256_unpacklo_epi16(cb, cr);
  const __m256i hi = _mm256_unpackhi_epi16(cb, cr);
  return {Term(lo, hi, Coefficients(411, -29)), Term(lo, hi, Coefficients(-159, -220)),
          Term(lo, hi, Coefficients(18, 367))};
}

// Both lanes from the low (kLane 0) or the high (kLane 1) lane of t.
template <int kLane>
__attribute__((target("avx2"))) inline Channels SameLane(const Channels& t) {
  constexpr int select = kLane == 0 ? 0x00 : 0x11;
  return {_mm256_permute2x128_si256(t.blue, t.blue, select),
          _mm256_permute2x128_si256(t.green, t.green, select),
          _mm256_permute2x128_si256(t.red, t.red, select)};
}

// Sixteen pixels per lane, each chroma term shared by two neighbours: y0
// holds pixels 0..7 of each row, y1 pixels 8..15.
__attribute__((target("avx2"))) inline __m256i Pixels16(__m256i y0, __m256i y1, __m256i term) {
  return _mm256_packus_epi16(_mm256_add_epi16(y0, _mm256_unpacklo_epi16(term, term)),
                             _mm256_add_epi16(y1, _mm256_unpackhi_epi16(term, term)));
}

// Eight pixels per lane (the low eight bytes of each), a chroma term each.
__attribute__((target("avx2"))) inline __m256i Pixels8(__m256i y, __m256i term) {
  const __m256i v = _mm256_add_epi16(y, term);
  return _mm256_packus_epi16(v, v);
}

// Writes the interleaved bytes of `pixels` (16 or 8) pixels per lane: the
// low lane to rowA, the high one to rowB unless it is null.
__attribute__((target("avx2"))) inline void Write2(uint8_t* rowA, uint8_t* rowB, const Channels& p,
                                                   int pixels) {
  const __m256i b = _mm256_shuffle_epi8(p.blue, Mask(kMasks.shuffle[0]));
  const __m256i g = _mm256_shuffle_epi8(p.green, Mask(kMasks.shuffle[1]));
  const __m256i r = _mm256_shuffle_epi8(p.red, Mask(kMasks.shuffle[2]));
  __m256i out[3];
  for (int m = 0; m < 3; ++m) {
    out[m] = _mm256_blendv_epi8(_mm256_blendv_epi8(b, g, Mask(kMasks.takeGreen[m])), r,
                                Mask(kMasks.takeRed[m]));
  }
  auto store = [](uint8_t* row, __m128i o0, __m128i o1, __m128i o2, int n) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(row), o0);
    if (n == 16) {
      _mm_storeu_si128(reinterpret_cast<__m128i*>(row + 16), o1);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(row + 32), o2);
    } else {
      _mm_storel_epi64(reinterpret_cast<__m128i*>(row + 16), o1);
    }
  };
  store(rowA, _mm256_castsi256_si128(out[0]), _mm256_castsi256_si128(out[1]),
        _mm256_castsi256_si128(out[2]), pixels);
  if (rowB != nullptr) {
    store(rowB, _mm256_extracti128_si256(out[0], 1), _mm256_extracti128_si256(out[1], 1),
          _mm256_extracti128_si256(out[2], 1), pixels);
  }
}

// Rows i and i + 1 of the MCU; the second is left out past the picture.
inline uint8_t* SecondRow(const McuTarget& t, int i, int rows) {
  return i + 1 < rows ? RowAddress(t, i + 1) : nullptr;
}

}  // namespace

// Plane rows past the picture's bottom are still inside the planes, so a
// pair of rows is always read whole.
__attribute__((target("avx2"))) void GreyAvx2(const McuPlanes& planes, const McuTarget& target) {
  const int rows = RowsInside(target, 8);
  for (int i = 0; i < rows; i += 2) {
    const __m256i y = Load2(planes.luma + 8 * i, planes.luma + 8 * (i + 1));
    const __m256i v = _mm256_packus_epi16(y, y);
    Write2(RowAddress(target, i), SecondRow(target, i, rows), Channels{v, v, v}, 8);
  }
}

__attribute__((target("avx2"))) void Ycc444Avx2(const McuPlanes& planes, const McuTarget& target) {
  const int rows = RowsInside(target, 8);
  for (int i = 0; i < rows; i += 2) {
    const Channels t = Terms(Load2(planes.cb + 8 * i, planes.cb + 8 * (i + 1)),
                             Load2(planes.cr + 8 * i, planes.cr + 8 * (i + 1)));
    const __m256i y = Load2(planes.luma + 8 * i, planes.luma + 8 * (i + 1));
    Write2(RowAddress(target, i), SecondRow(target, i, rows),
           Channels{Pixels8(y, t.blue), Pixels8(y, t.green), Pixels8(y, t.red)}, 8);
  }
}

namespace {

// Luma rows i and i + 1 of a 16-wide MCU with their chroma terms t.
__attribute__((target("avx2"))) inline void Rows16(const McuPlanes& planes, const McuTarget& target,
                                                   int i, int rows, const Channels& t) {
  const int16_t* y = planes.luma + 16 * i;
  const __m256i y0 = Load2(y, y + 16);
  const __m256i y1 = Load2(y + 8, y + 24);
  Write2(RowAddress(target, i), SecondRow(target, i, rows),
         Channels{Pixels16(y0, y1, t.blue), Pixels16(y0, y1, t.green), Pixels16(y0, y1, t.red)},
         16);
}

__attribute__((target("avx2"))) void Ycc422Avx2(const McuPlanes& planes, const McuTarget& target) {
  const int rows = RowsInside(target, 8);
  for (int i = 0; i < rows; i += 2) {
    const Channels t = Terms(Load2(planes.cb + 16 * i, planes.cb + 16 * (i + 1)),
                             Load2(planes.cr + 16 * i, planes.cr + 16 * (i + 1)));
    Rows16(planes, target, i, rows, t);
  }
}

// Chroma rows k and k + 1 serve luma rows 2k to 2k + 3.
__attribute__((target("avx2"))) void Ycc420Avx2(const McuPlanes& planes, const McuTarget& target) {
  const int rows = RowsInside(target, 16);
  for (int k = 0; 2 * k < rows; k += 2) {
    const Channels t = Terms(Load2(planes.cb + 16 * k, planes.cb + 16 * (k + 1)),
                             Load2(planes.cr + 16 * k, planes.cr + 16 * (k + 1)));
    Rows16(planes, target, 2 * k, rows, SameLane<0>(t));
    if (2 * k + 2 < rows) Rows16(planes, target, 2 * k + 2, rows, SameLane<1>(t));
  }
}

}  // namespace

const ColourKernels kAvx2ColourKernels = {GreyAvx2, Ycc444Avx2, Ycc422Avx2, Ycc420Avx2};

}  // namespace lv::mjpg
