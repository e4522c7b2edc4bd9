// 4:2:2 to bottom-up B, G, R in one pass: each source row is converted
// straight into its mirrored destination row, so no temporary frame and no
// second pass over memory are needed.
//
// Every path evaluates the integer formula exactly, with the chroma terms
// worked out once per pixel pair and shared by its two pixels:
//   blue  = (298 Y + 516 U           - 70688) >> 8
//   green = (298 Y - 100 U - 208 V   + 34784) >> 8
//   red   = (298 Y           + 409 V - 56992) >> 8
// (the constants hold the offsets 16 and 128 and the rounding 128). The
// vector paths form the sums in 32-bit lanes with multiply-adds of 16-bit
// pairs: (Y0, Y1) by (298, 0) and (0, 298) gives each pixel's luma term in
// its pair's lane, and (U, V) by the channel's two coefficients gives the
// pair's chroma term, so no chroma value is spread over two lanes before
// it is used. The pixels of a pair come out in two registers; the final
// byte shuffles put them back in order. The sums lie within -70688..183330.
// With AVX-512 each luma term is multiplied and added onto its chroma term
// in one instruction, and the bytes are picked by permutes across the
// whole register, which take two sources at once.
#include "capture/yuv_convert.h"

#include "parallel/row_workers.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define LV_X86 1
#endif

namespace lv::capture {
namespace {

constexpr int kBlueBias = -70688;  // -298 * 16 - 516 * 128 + 128
constexpr int kGreenBias = 34784;  // -298 * 16 + 100 * 128 + 208 * 128 + 128
constexpr int kRedBias = -56992;   // -298 * 16 - 409 * 128 + 128

// The coefficients of the vector paths' multiply-adds, as 16-bit pairs in a
// 32-bit lane (low half first): luma (Y0, Y1) by (298, 0) and (0, 298),
// chroma (U, V) by each channel's two coefficients.
constexpr int32_t kLumaFirst = 298;
constexpr int32_t kLumaSecond = 298 << 16;
constexpr int32_t kChromaBlue = 516;
constexpr int32_t kChromaGreen =
    static_cast<int32_t>((uint32_t{0xFFFF & -208u} << 16) | (0xFFFF & -100u));
constexpr int32_t kChromaRed = 409 << 16;

inline uint8_t Clamp255(int value) {
  return static_cast<uint8_t>(value < 0 ? 0 : (value > 255 ? 255 : value));
}

// A pair's three chroma terms, biases included.
struct Chroma {
  int blue, green, red;
};

inline Chroma PairChroma(int u, int v) {
  return {516 * u + kBlueBias, -100 * u - 208 * v + kGreenBias, 409 * v + kRedBias};
}

inline void StorePixel(int y, const Chroma& chroma, uint8_t* out) {
  const int luma = 298 * y;
  out[0] = Clamp255((luma + chroma.blue) >> 8);
  out[1] = Clamp255((luma + chroma.green) >> 8);
  out[2] = Clamp255((luma + chroma.red) >> 8);
}

// Pixels [first, width) of one row; width - first is even.
template <Yuv422Order kOrder>
void ConvertRowScalar(const uint8_t* src, uint8_t* dst, int first, int width) {
  for (int x = first; x < width; x += 2) {
    const uint8_t* p = src + 2 * x;
    int y0, y1, u, v;
    if constexpr (kOrder == Yuv422Order::kYuy2) {
      y0 = p[0], u = p[1], y1 = p[2], v = p[3];
    } else {
      u = p[0], y0 = p[1], v = p[2], y1 = p[3];
    }
    const Chroma chroma = PairChroma(u, v);
    StorePixel(y0, chroma, dst + 3 * x);
    StorePixel(y1, chroma, dst + 3 * x + 3);
  }
}

using RowFunction = void (*)(const uint8_t* src, uint8_t* dst, int width);

template <Yuv422Order kOrder>
void RowScalar(const uint8_t* src, uint8_t* dst, int width) {
  ConvertRowScalar<kOrder>(src, dst, 0, width);
}

#ifdef LV_X86

// ---- SSE2 and SSSE3: 8 pixels per step -----------------------------------

// The six sums of 4 pixel pairs (16 source bytes), as 32-bit lanes: for
// each channel the first and the second pixel of every pair.
struct Sums128 {
  __m128i b0, b1, g0, g1, r0, r1;
};

template <Yuv422Order kOrder>
inline Sums128 SumsSse2(const uint8_t* src) {
  const __m128i s = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src));
  const __m128i low = _mm_set1_epi16(0x00FF);
  __m128i y, uv;
  if constexpr (kOrder == Yuv422Order::kYuy2) {
    y = _mm_and_si128(s, low);
    uv = _mm_srli_epi16(s, 8);
  } else {
    uv = _mm_and_si128(s, low);
    y = _mm_srli_epi16(s, 8);
  }
  const __m128i y0 = _mm_madd_epi16(y, _mm_set1_epi32(kLumaFirst));
  const __m128i y1 = _mm_madd_epi16(y, _mm_set1_epi32(kLumaSecond));
  const __m128i bc =
      _mm_add_epi32(_mm_madd_epi16(uv, _mm_set1_epi32(kChromaBlue)), _mm_set1_epi32(kBlueBias));
  const __m128i gc =
      _mm_add_epi32(_mm_madd_epi16(uv, _mm_set1_epi32(kChromaGreen)), _mm_set1_epi32(kGreenBias));
  const __m128i rc =
      _mm_add_epi32(_mm_madd_epi16(uv, _mm_set1_epi32(kChromaRed)), _mm_set1_epi32(kRedBias));
  return {_mm_add_epi32(y0, bc), _mm_add_epi32(y1, bc), _mm_add_epi32(y0, gc),
          _mm_add_epi32(y1, gc), _mm_add_epi32(y0, rc), _mm_add_epi32(y1, rc)};
}

// The sums shifted and clamped to bytes of 8 pixels, first pixels of the
// pairs then second pixels: lanes 0..3 are pixels 0, 2, 4, 6 and lanes 4..7
// pixels 1, 3, 5, 7. The saturating packs are the clamp.
inline __m128i Channel8(__m128i first, __m128i second) {
  return _mm_packs_epi32(_mm_srai_epi32(first, 8), _mm_srai_epi32(second, 8));
}

// Four pixels held as B G R 0 in 32-bit lanes, squeezed into 12 bytes.
inline __m128i Pack12(__m128i p) {
  const __m128i first = _mm_set_epi32(0, 0x00FFFFFF, 0, 0x00FFFFFF);
  const __m128i second = _mm_set_epi32(0x0000FFFF, static_cast<int>(0xFF000000u), 0x0000FFFF,
                                       static_cast<int>(0xFF000000u));
  // Each 64-bit half: B0 G0 R0 B1 G1 R1 0 0.
  const __m128i halves =
      _mm_or_si128(_mm_and_si128(p, first), _mm_and_si128(_mm_srli_epi64(p, 8), second));
  const __m128i keepLow = _mm_set_epi32(0, 0, 0x0000FFFF, -1);
  const __m128i keepHigh = _mm_set_epi32(0, -1, static_cast<int>(0xFFFF0000u), 0);
  return _mm_or_si128(_mm_and_si128(halves, keepLow),
                      _mm_and_si128(_mm_srli_si128(halves, 2), keepHigh));
}

template <Yuv422Order kOrder>
void RowSse2(const uint8_t* src, uint8_t* dst, int width) {
  const __m128i zero = _mm_setzero_si128();
  int x = 0;
  for (; x + 8 <= width; x += 8) {
    const Sums128 s = SumsSse2<kOrder>(src + 2 * x);
    // Pixels back in order before packing: lanes of the first and second
    // pixels interleaved.
    const __m128i b = Channel8(_mm_unpacklo_epi32(s.b0, s.b1), _mm_unpackhi_epi32(s.b0, s.b1));
    const __m128i g = Channel8(_mm_unpacklo_epi32(s.g0, s.g1), _mm_unpackhi_epi32(s.g0, s.g1));
    const __m128i r = Channel8(_mm_unpacklo_epi32(s.r0, s.r1), _mm_unpackhi_epi32(s.r0, s.r1));
    const __m128i br = _mm_packus_epi16(b, r);     // B0..B7 R0..R7
    const __m128i g8 = _mm_packus_epi16(g, zero);  // G0..G7
    const __m128i bg = _mm_unpacklo_epi8(br, g8);  // B0 G0 B1 G1 ...
    const __m128i r16 = _mm_unpackhi_epi8(br, zero);
    const __m128i q0 = Pack12(_mm_unpacklo_epi16(bg, r16));
    const __m128i q1 = Pack12(_mm_unpackhi_epi16(bg, r16));
    uint8_t* out = dst + 3 * x;
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_or_si128(q0, _mm_slli_si128(q1, 12)));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out + 16), _mm_srli_si128(q1, 4));
  }
  ConvertRowScalar<kOrder>(src, dst, x, width);
}

// Byte shuffles from B and G packed side by side (B of pixels 0, 2, 4, 6,
// 1, 3, 5, 7 in bytes 0..7, G likewise in 8..15) and from R (same order in
// bytes 0..7) to the 24 output bytes, as 16 + 8.
#define LV_BG_FIRST 0, 8, -1, 4, 12, -1, 1, 9, -1, 5, 13, -1, 2, 10, -1, 6
#define LV_R_FIRST -1, -1, 0, -1, -1, 4, -1, -1, 1, -1, -1, 5, -1, -1, 2, -1
#define LV_BG_SECOND 14, -1, 3, 11, -1, 7, 15, -1, -1, -1, -1, -1, -1, -1, -1, -1
#define LV_R_SECOND -1, 6, -1, -1, 3, -1, -1, 7, -1, -1, -1, -1, -1, -1, -1, -1

template <Yuv422Order kOrder>
__attribute__((target("ssse3"))) void RowSsse3(const uint8_t* src, uint8_t* dst, int width) {
  const __m128i bgFirst = _mm_setr_epi8(LV_BG_FIRST);
  const __m128i rFirst = _mm_setr_epi8(LV_R_FIRST);
  const __m128i bgSecond = _mm_setr_epi8(LV_BG_SECOND);
  const __m128i rSecond = _mm_setr_epi8(LV_R_SECOND);
  int x = 0;
  for (; x + 8 <= width; x += 8) {
    const Sums128 s = SumsSse2<kOrder>(src + 2 * x);
    const __m128i bg8 = _mm_packus_epi16(Channel8(s.b0, s.b1), Channel8(s.g0, s.g1));
    const __m128i r16 = Channel8(s.r0, s.r1);
    const __m128i r8 = _mm_packus_epi16(r16, r16);
    uint8_t* out = dst + 3 * x;
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out),
                     _mm_or_si128(_mm_shuffle_epi8(bg8, bgFirst), _mm_shuffle_epi8(r8, rFirst)));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out + 16),
                     _mm_or_si128(_mm_shuffle_epi8(bg8, bgSecond), _mm_shuffle_epi8(r8, rSecond)));
  }
  ConvertRowScalar<kOrder>(src, dst, x, width);
}

// ---- AVX2 and AVX-512: the byte tables -----------------------------------

// After the saturating packs of the first-pixel and the second-pixel sums
// (the pack of two registers interleaves them per 128-bit lane), pixel p
// of a 128-bit lane's 8 is in word PackedWord(p) of the lane.
constexpr int PackedWord(int pixel) {
  return pixel % 2 == 0 ? pixel / 2 : 4 + pixel / 2;
}

// Each 128-bit lane of the AVX2 path holds 8 pixels; its 48 output bytes
// are written by a 32-byte store at +8 (bytes 16..31 of the block, the
// lanes meeting in the middle) and then two 16-byte stores at +0 and +32
// (one from each lane), which overwrite what the first wrote around them.
// So every store stays within the block and no lane crossing is needed.
// The shuffles read blue and green from one register (blue in the low
// byte of each word, green in the high byte) and red from the high bytes
// of another; -1 gives a zero byte, which the OR of the two leaves alone.
struct Avx2Tables {
  alignas(32) int8_t ends[2][32];    // [bg, r]: block bytes 0..15 in lane 0, 32..47 in lane 1
  alignas(32) int8_t middle[2][32];  // [bg, r]: block bytes 16..23 at 8..15, 24..31 at 16..23
  constexpr Avx2Tables() : ends{}, middle{} {
    for (int i = 0; i < 32; ++i) {
      const int lane = i / 16;
      Put(ends, i, lane == 0 ? i : 16 + i, lane);
      const int offset = i + 8;  // block byte of byte i of the store at +8
      const bool inMiddle = lane == 0 ? i >= 8 : i < 24;
      if (inMiddle) {
        Put(middle, i, offset, lane);
      } else {
        middle[0][i] = middle[1][i] = -1;
      }
    }
  }
  // Byte i of a table pair: block byte `out`, whose pixel lies in `lane`.
  static constexpr void Put(int8_t (&t)[2][32], int i, int out, int lane) {
    const int pixel = out / 3 - 8 * lane;
    const int channel = out % 3;
    const int word = PackedWord(pixel);
    t[0][i] = channel == 2 ? int8_t{-1} : static_cast<int8_t>(2 * word + channel);
    t[1][i] = channel == 2 ? static_cast<int8_t>(2 * word + 1) : int8_t{-1};
  }
};
constexpr Avx2Tables kAvx2Tables;

// The AVX-512 path packs 32 pixels into three registers of 16-bit sums
// (blue, green, red; high bytes are the results) and picks the bytes with
// permutes across the whole register from two sources each (index bit 6
// chooses the second): first blue and green side by side, then the 96
// output bytes from that and red.
struct Avx512Tables {
  alignas(64) uint8_t blueGreen[64];  // B of pixels 0..31, then G of pixels 0..31
  alignas(64) uint8_t out[2][64];     // output bytes 0..63, then 64..95 (and 32 unused)
  constexpr Avx512Tables() : blueGreen{}, out{} {
    for (int p = 0; p < 32; ++p) {
      blueGreen[p] = HighByte(p);
      blueGreen[32 + p] = static_cast<uint8_t>(64 + HighByte(p));
    }
    for (int o = 0; o < 96; ++o) {
      const int pixel = o / 3;
      const int channel = o % 3;
      out[o / 64][o % 64] =
          static_cast<uint8_t>(channel == 2 ? 64 + HighByte(pixel) : 32 * channel + pixel);
    }
  }
  // The byte of a packed register holding pixel p's result.
  static constexpr uint8_t HighByte(int p) {
    return static_cast<uint8_t>(2 * (8 * (p / 8) + PackedWord(p % 8)) + 1);
  }
};
constexpr Avx512Tables kAvx512Tables;

// ---- AVX2: 16 pixels per step --------------------------------------------

// 16 pixels (32 source bytes) to the 48 output bytes at `out`, nothing
// written outside them. The sums are packed with unsigned saturation to 16
// bits, which clamps them to 0..65535: the high byte of each result is
// then the clamped sum >> 8, and the shuffles pick those bytes, so no
// shift is needed.
template <Yuv422Order kOrder>
__attribute__((target("avx2"))) inline void Convert16Avx2(const uint8_t* src, uint8_t* out,
                                                          const __m256i (&ends)[2],
                                                          const __m256i (&middle)[2]) {
  const __m256i s = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src));
  const __m256i low = _mm256_set1_epi16(0x00FF);
  __m256i y, uv;
  if constexpr (kOrder == Yuv422Order::kYuy2) {
    y = _mm256_and_si256(s, low);
    uv = _mm256_srli_epi16(s, 8);
  } else {
    uv = _mm256_and_si256(s, low);
    y = _mm256_srli_epi16(s, 8);
  }
  const __m256i y0 = _mm256_madd_epi16(y, _mm256_set1_epi32(kLumaFirst));
  const __m256i y1 = _mm256_madd_epi16(y, _mm256_set1_epi32(kLumaSecond));
  const __m256i bc = _mm256_add_epi32(_mm256_madd_epi16(uv, _mm256_set1_epi32(kChromaBlue)),
                                      _mm256_set1_epi32(kBlueBias));
  const __m256i gc = _mm256_add_epi32(_mm256_madd_epi16(uv, _mm256_set1_epi32(kChromaGreen)),
                                      _mm256_set1_epi32(kGreenBias));
  const __m256i rc = _mm256_add_epi32(_mm256_madd_epi16(uv, _mm256_set1_epi32(kChromaRed)),
                                      _mm256_set1_epi32(kRedBias));
  // Per 128-bit lane, 16-bit results for pixels 0, 2, 4, 6, 1, 3, 5, 7.
  const __m256i b = _mm256_packus_epi32(_mm256_add_epi32(y0, bc), _mm256_add_epi32(y1, bc));
  const __m256i g = _mm256_packus_epi32(_mm256_add_epi32(y0, gc), _mm256_add_epi32(y1, gc));
  const __m256i r = _mm256_packus_epi32(_mm256_add_epi32(y0, rc), _mm256_add_epi32(y1, rc));
  // Blue in the low byte of each 16-bit lane, green in the high byte.
  const __m256i bg = _mm256_blendv_epi8(_mm256_srli_epi16(b, 8), g, _mm256_set1_epi16(-256));
  const __m256i outer =
      _mm256_or_si256(_mm256_shuffle_epi8(bg, ends[0]), _mm256_shuffle_epi8(r, ends[1]));
  const __m256i inner =
      _mm256_or_si256(_mm256_shuffle_epi8(bg, middle[0]), _mm256_shuffle_epi8(r, middle[1]));
  // In this order: the last two stores overwrite what the first wrote
  // beyond the middle.
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 8), inner);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm256_castsi256_si128(outer));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 32), _mm256_extracti128_si256(outer, 1));
}

template <Yuv422Order kOrder>
__attribute__((target("avx2"))) void RowAvx2(const uint8_t* src, uint8_t* dst, int width) {
  const auto* tables = reinterpret_cast<const __m256i*>(&kAvx2Tables);
  const __m256i ends[2] = {_mm256_load_si256(tables), _mm256_load_si256(tables + 1)};
  const __m256i middle[2] = {_mm256_load_si256(tables + 2), _mm256_load_si256(tables + 3)};
  int x = 0;
  for (; x + 16 <= width; x += 16) {
    Convert16Avx2<kOrder>(src + 2 * x, dst + 3 * x, ends, middle);
  }
  ConvertRowScalar<kOrder>(src, dst, x, width);
}

// ---- AVX-512: 32 pixels per step -----------------------------------------

// 32 pixels (64 source bytes) to the 96 output bytes at `out`: the first
// 64 under mask `first`, the rest under `second` (bit i: byte 64 + i).
// The multiply-adds accumulate onto the chroma terms, so each of the six
// sums is one instruction.
template <Yuv422Order kOrder>
LV_TARGET_AVX512 inline void Convert32Avx512(__m512i s, uint8_t* out, __mmask64 first,
                                             __mmask64 second, const __m512i (&tables)[3]) {
  const __m512i low = _mm512_set1_epi16(0x00FF);
  __m512i y, uv;
  if constexpr (kOrder == Yuv422Order::kYuy2) {
    y = _mm512_and_si512(s, low);
    uv = _mm512_srli_epi16(s, 8);
  } else {
    uv = _mm512_and_si512(s, low);
    y = _mm512_srli_epi16(s, 8);
  }
  const __m512i l0 = _mm512_set1_epi32(kLumaFirst);
  const __m512i l1 = _mm512_set1_epi32(kLumaSecond);
  const __m512i bc =
      _mm512_dpwssd_epi32(_mm512_set1_epi32(kBlueBias), uv, _mm512_set1_epi32(kChromaBlue));
  const __m512i gc =
      _mm512_dpwssd_epi32(_mm512_set1_epi32(kGreenBias), uv, _mm512_set1_epi32(kChromaGreen));
  const __m512i rc =
      _mm512_dpwssd_epi32(_mm512_set1_epi32(kRedBias), uv, _mm512_set1_epi32(kChromaRed));
  const __m512i b =
      _mm512_packus_epi32(_mm512_dpwssd_epi32(bc, y, l0), _mm512_dpwssd_epi32(bc, y, l1));
  const __m512i g =
      _mm512_packus_epi32(_mm512_dpwssd_epi32(gc, y, l0), _mm512_dpwssd_epi32(gc, y, l1));
  const __m512i r =
      _mm512_packus_epi32(_mm512_dpwssd_epi32(rc, y, l0), _mm512_dpwssd_epi32(rc, y, l1));
  const __m512i bg = _mm512_permutex2var_epi8(b, tables[0], g);
  // Masked stores, the full ones too: a plain store of the low half would
  // need a cast that GCC 12 warns about wrongly.
  _mm512_mask_storeu_epi8(out, first, _mm512_permutex2var_epi8(bg, tables[1], r));
  _mm512_mask_storeu_epi8(out + 64, second, _mm512_permutex2var_epi8(bg, tables[2], r));
}

template <Yuv422Order kOrder>
LV_TARGET_AVX512 void RowAvx512(const uint8_t* src, uint8_t* dst, int width) {
  const __m512i tables[3] = {_mm512_load_si512(kAvx512Tables.blueGreen),
                             _mm512_load_si512(kAvx512Tables.out[0]),
                             _mm512_load_si512(kAvx512Tables.out[1])};
  const __mmask64 all = ~__mmask64{0};
  int x = 0;
  for (; x + 32 <= width; x += 32) {
    Convert32Avx512<kOrder>(_mm512_loadu_si512(src + 2 * x), dst + 3 * x, all, all >> 32, tables);
  }
  if (x == width) return;
  // The last 2 to 30 pixels under masks, which neither read nor write
  // beyond the row (masked-off bytes do not fault).
  const int pixels = width - x;
  const int bytes = 3 * pixels;
  const __m512i s = _mm512_maskz_loadu_epi8((uint64_t{1} << (2 * pixels)) - 1, src + 2 * x);
  const __mmask64 first = bytes >= 64 ? all : (uint64_t{1} << bytes) - 1;
  const __mmask64 second = bytes > 64 ? (uint64_t{1} << (bytes - 64)) - 1 : 0;
  Convert32Avx512<kOrder>(s, dst + 3 * x, first, second, tables);
}

#endif  // LV_X86

RowFunction RowFor(SimdLevel level, Yuv422Order order) {
  const bool yuy2 = order == Yuv422Order::kYuy2;
  switch (level) {
#ifdef LV_X86
    case SimdLevel::kAvx512:
      return yuy2 ? &RowAvx512<Yuv422Order::kYuy2> : &RowAvx512<Yuv422Order::kUyvy>;
    case SimdLevel::kAvx2:
      return yuy2 ? &RowAvx2<Yuv422Order::kYuy2> : &RowAvx2<Yuv422Order::kUyvy>;
    case SimdLevel::kSse41:
    case SimdLevel::kSsse3:
      return yuy2 ? &RowSsse3<Yuv422Order::kYuy2> : &RowSsse3<Yuv422Order::kUyvy>;
    case SimdLevel::kSse2:
      return yuy2 ? &RowSse2<Yuv422Order::kYuy2> : &RowSse2<Yuv422Order::kUyvy>;
#endif
    default:
      return yuy2 ? &RowScalar<Yuv422Order::kYuy2> : &RowScalar<Yuv422Order::kUyvy>;
  }
}

// Pixel p of a frame of `pixels` pixels, the pairs taken straight through
// row ends: its luma and its pair's chroma. A lone last pixel (an odd pixel
// count) has the U of its half pair and no V; it is taken as 128.
template <Yuv422Order kOrder>
void ConvertLonePixel(const uint8_t* frame, size_t pixels, size_t p, uint8_t* out) {
  const uint8_t* pair = frame + 4 * (p / 2);
  const bool yuy2 = kOrder == Yuv422Order::kYuy2;
  const int y = frame[2 * p + (yuy2 ? 0 : 1)];
  const int u = pair[yuy2 ? 1 : 0];
  const size_t vAt = 4 * (p / 2) + (yuy2 ? 3 : 2);
  const int v = vAt < 2 * pixels ? frame[vAt] : 128;
  StorePixel(y, PairChroma(u, v), out);
}

// Source rows [rowBegin, rowEnd).
template <Yuv422Order kOrder>
void ConvertRows(RowFunction row, const uint8_t* source, uint8_t* destination, int width,
                 int height, int rowBegin, int rowEnd) {
  const size_t w = static_cast<size_t>(width);
  const size_t pixels = w * static_cast<size_t>(height);
  for (int y = rowBegin; y < rowEnd; ++y) {
    const size_t first = w * static_cast<size_t>(y);
    uint8_t* dst = destination + w * 3 * static_cast<size_t>(height - 1 - y);
    // With an odd width every other row begins with the second pixel of a
    // pair that started on the row before, and ends with the first pixel of
    // a pair that goes on in the next row.
    const size_t head = first % 2;
    const size_t body = (w - head) & ~size_t{1};
    if (head != 0) ConvertLonePixel<kOrder>(source, pixels, first, dst);
    if (body != 0) row(source + 2 * (first + head), dst + 3 * head, static_cast<int>(body));
    if (head + body < w) ConvertLonePixel<kOrder>(source, pixels, first + w - 1, dst + 3 * (w - 1));
  }
}

// Rows per chunk handed to a worker: a few microseconds of work at full-HD
// width, so the chunks even out between workers.
constexpr int kChunkRows = 16;

void Convert(RowFunction row, const uint8_t* source, uint8_t* destination, int width, int height,
             Yuv422Order order, RowWorkers* workers) {
  auto job = [&](int, int begin, int end) {
    if (order == Yuv422Order::kYuy2) {
      ConvertRows<Yuv422Order::kYuy2>(row, source, destination, width, height, begin, end);
    } else {
      ConvertRows<Yuv422Order::kUyvy>(row, source, destination, width, height, begin, end);
    }
  };
  if (workers != nullptr && workers->Count() > 1) {
    workers->Run(height, kChunkRows, job);
  } else {
    job(0, 0, height);
  }
}

bool ValidGeometry(int width, int height) {
  return width > 0 && height > 0;
}

}  // namespace

void ConvertYuv422ToBgr(const uint8_t* source, uint8_t* destination, int width, int height,
                        Yuv422Order order, RowWorkers* workers) {
  if (!ValidGeometry(width, height) || source == nullptr || destination == nullptr) return;
  static const RowFunction yuy2 = RowFor(BestSimdLevel(), Yuv422Order::kYuy2);
  static const RowFunction uyvy = RowFor(BestSimdLevel(), Yuv422Order::kUyvy);
  Convert(order == Yuv422Order::kYuy2 ? yuy2 : uyvy, source, destination, width, height, order,
          workers);
}

bool ConvertYuv422ToBgrWith(SimdLevel level, const uint8_t* source, uint8_t* destination, int width,
                            int height, Yuv422Order order, RowWorkers* workers) {
  if (SupportedSimdLevel(level) != level) return false;
  if (!ValidGeometry(width, height) || source == nullptr || destination == nullptr) return false;
  Convert(RowFor(level, order), source, destination, width, height, order, workers);
  return true;
}

}  // namespace lv::capture
