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
  const __m128i y0 = _mm_madd_epi16(y, _mm_set1_epi32(298));
  const __m128i y1 = _mm_madd_epi16(y, _mm_set1_epi32(298 << 16));
  const __m128i bc =
      _mm_add_epi32(_mm_madd_epi16(uv, _mm_set1_epi32(516)), _mm_set1_epi32(kBlueBias));
  const __m128i gc =
      _mm_add_epi32(_mm_madd_epi16(uv, _mm_set1_epi32(static_cast<int>(
                                           (uint32_t{0xFFFF & -208u} << 16) | (0xFFFF & -100u)))),
                    _mm_set1_epi32(kGreenBias));
  const __m128i rc =
      _mm_add_epi32(_mm_madd_epi16(uv, _mm_set1_epi32(409 << 16)), _mm_set1_epi32(kRedBias));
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

// ---- AVX2: 32 pixels per step --------------------------------------------

// 16 pixels (32 source bytes) to 48 output bytes. The sums are packed with
// unsigned saturation to 16 bits, which clamps them to 0..65535: the high
// byte of each result is then the clamped sum >> 8, and the shuffles pick
// those bytes, so no shift is needed. With kSpill the 48 bytes go out as two
// 32-byte stores, the first 8 bytes beyond them included: those belong to
// the pixels after the block, which the caller converts next.
template <Yuv422Order kOrder, bool kSpill>
__attribute__((target("avx2"))) inline void Convert16Avx2(const uint8_t* src, uint8_t* out) {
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
  const __m256i y0 = _mm256_madd_epi16(y, _mm256_set1_epi32(298));
  const __m256i y1 = _mm256_madd_epi16(y, _mm256_set1_epi32(298 << 16));
  const __m256i bc =
      _mm256_add_epi32(_mm256_madd_epi16(uv, _mm256_set1_epi32(516)), _mm256_set1_epi32(kBlueBias));
  const __m256i gc = _mm256_add_epi32(
      _mm256_madd_epi16(uv, _mm256_set1_epi32(static_cast<int>((uint32_t{0xFFFF & -208u} << 16) |
                                                               (0xFFFF & -100u)))),
      _mm256_set1_epi32(kGreenBias));
  const __m256i rc = _mm256_add_epi32(_mm256_madd_epi16(uv, _mm256_set1_epi32(409 << 16)),
                                      _mm256_set1_epi32(kRedBias));
  // Per 128-bit lane, 16-bit results for pixels 0, 2, 4, 6, 1, 3, 5, 7.
  const __m256i b = _mm256_packus_epi32(_mm256_add_epi32(y0, bc), _mm256_add_epi32(y1, bc));
  const __m256i g = _mm256_packus_epi32(_mm256_add_epi32(y0, gc), _mm256_add_epi32(y1, gc));
  const __m256i r = _mm256_packus_epi32(_mm256_add_epi32(y0, rc), _mm256_add_epi32(y1, rc));
  // Blue in the low byte of each 16-bit lane, green in the high byte.
  const __m256i bg = _mm256_blendv_epi8(_mm256_srli_epi16(b, 8), g, _mm256_set1_epi16(-256));
  // Per 128-bit lane: the 24 output bytes as 16 from bg and r, then 8.
  const __m256i bgFirst =
      _mm256_setr_epi8(0, 1, -1, 8, 9, -1, 2, 3, -1, 10, 11, -1, 4, 5, -1, 12,  //
                       0, 1, -1, 8, 9, -1, 2, 3, -1, 10, 11, -1, 4, 5, -1, 12);
  const __m256i rFirst =
      _mm256_setr_epi8(-1, -1, 1, -1, -1, 9, -1, -1, 3, -1, -1, 11, -1, -1, 5, -1,  //
                       -1, -1, 1, -1, -1, 9, -1, -1, 3, -1, -1, 11, -1, -1, 5, -1);
  const __m256i bgSecond =
      _mm256_setr_epi8(13, -1, 6, 7, -1, 14, 15, -1, -1, -1, -1, -1, -1, -1, -1, -1,  //
                       13, -1, 6, 7, -1, 14, 15, -1, -1, -1, -1, -1, -1, -1, -1, -1);
  const __m256i rSecond =
      _mm256_setr_epi8(-1, 13, -1, -1, 7, -1, -1, 15, -1, -1, -1, -1, -1, -1, -1, -1,  //
                       -1, 13, -1, -1, 7, -1, -1, 15, -1, -1, -1, -1, -1, -1, -1, -1);
  const __m256i first =
      _mm256_or_si256(_mm256_shuffle_epi8(bg, bgFirst), _mm256_shuffle_epi8(r, rFirst));
  const __m256i second =
      _mm256_or_si256(_mm256_shuffle_epi8(bg, bgSecond), _mm256_shuffle_epi8(r, rSecond));
  if constexpr (kSpill) {
    // In this order: the second store overwrites what the first wrote
    // beyond byte 24.
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out),
                        _mm256_permute2x128_si256(first, second, 0x20));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 24),
                        _mm256_permute2x128_si256(first, second, 0x31));
  } else {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm256_castsi256_si128(first));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out + 16), _mm256_castsi256_si128(second));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 24), _mm256_extracti128_si256(first, 1));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out + 40), _mm256_extracti128_si256(second, 1));
  }
}

template <Yuv422Order kOrder>
__attribute__((target("avx2"))) void RowAvx2(const uint8_t* src, uint8_t* dst, int width) {
  int x = 0;
  // A spilling block needs three more pixels (its 8 spilt bytes) in the row.
  for (; x + 32 + 3 <= width; x += 32) {
    Convert16Avx2<kOrder, true>(src + 2 * x, dst + 3 * x);
    Convert16Avx2<kOrder, true>(src + 2 * x + 32, dst + 3 * x + 48);
  }
  for (; x + 16 <= width; x += 16) Convert16Avx2<kOrder, false>(src + 2 * x, dst + 3 * x);
  ConvertRowScalar<kOrder>(src, dst, x, width);
}

#endif  // LV_X86

RowFunction RowFor(SimdLevel level, Yuv422Order order) {
  const bool yuy2 = order == Yuv422Order::kYuy2;
  switch (level) {
#ifdef LV_X86
    case SimdLevel::kAvx512:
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
