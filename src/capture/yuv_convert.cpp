// 4:2:2 to bottom-up B, G, R in one pass: each source row is converted
// straight into its mirrored destination row, so no temporary frame and no
// second pass over memory are needed.
//
// The vector paths compute the integer formula exactly in 16-bit lanes.
// 298 C does not fit 16 bits, so each channel is split into a whole part
// and a remainder that does:
//   298 C + 516 D + 128        = 256 (C + 2 D) + (42 C + 4 D + 128)
//   298 C - 100 D - 208 E + 128 = 256 (C - E)   + (42 C - 100 D + 48 E + 128)
//   298 C + 409 E + 128        = 256 (C + E)   + (42 C + 153 E + 128)
// Shifting the remainder right by 8 and adding the whole part gives the
// same floor as the 32-bit sum; with C in -16..239 and D, E in -128..127
// every remainder stays within -20128..29597, and the final saturating
// pack is the clamp to 0..255.
#include "capture/yuv_convert.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define LV_X86 1
#endif

namespace lv::capture {
namespace {

inline uint8_t Clamp255(int value) {
  return static_cast<uint8_t>(value < 0 ? 0 : (value > 255 ? 255 : value));
}

inline void StorePixel(int y, int d, int e, uint8_t* out) {
  const int c = 298 * (y - 16) + 128;
  out[0] = Clamp255((c + 516 * d) >> 8);
  out[1] = Clamp255((c - 100 * d - 208 * e) >> 8);
  out[2] = Clamp255((c + 409 * e) >> 8);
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
    const int d = u - 128;
    const int e = v - 128;
    StorePixel(y0, d, e, dst + 3 * x);
    StorePixel(y1, d, e, dst + 3 * x + 3);
  }
}

using RowFunction = void (*)(const uint8_t* src, uint8_t* dst, int width);

template <Yuv422Order kOrder>
void RowScalar(const uint8_t* src, uint8_t* dst, int width) {
  ConvertRowScalar<kOrder>(src, dst, 0, width);
}

#ifdef LV_X86

// ---- SSE2: 8 pixels per step ---------------------------------------------

// Blue, green and red of 8 pixels as 16-bit lanes, from 16 source bytes.
template <Yuv422Order kOrder>
inline void ComputeSse2(const uint8_t* src, __m128i* b, __m128i* g, __m128i* r) {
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
  // uv holds U0 V0 U1 V1 ...; spread each pair's U and V over its two pixels.
  const __m128i u = _mm_shufflehi_epi16(_mm_shufflelo_epi16(uv, _MM_SHUFFLE(2, 2, 0, 0)),
                                        _MM_SHUFFLE(2, 2, 0, 0));
  const __m128i v = _mm_shufflehi_epi16(_mm_shufflelo_epi16(uv, _MM_SHUFFLE(3, 3, 1, 1)),
                                        _MM_SHUFFLE(3, 3, 1, 1));
  const __m128i c = _mm_sub_epi16(y, _mm_set1_epi16(16));
  const __m128i d = _mm_sub_epi16(u, _mm_set1_epi16(128));
  const __m128i e = _mm_sub_epi16(v, _mm_set1_epi16(128));
  const __m128i k = _mm_add_epi16(_mm_mullo_epi16(c, _mm_set1_epi16(42)), _mm_set1_epi16(128));
  const __m128i bRest = _mm_srai_epi16(_mm_add_epi16(k, _mm_slli_epi16(d, 2)), 8);
  *b = _mm_add_epi16(_mm_add_epi16(c, _mm_add_epi16(d, d)), bRest);
  const __m128i gSum = _mm_add_epi16(_mm_sub_epi16(k, _mm_mullo_epi16(d, _mm_set1_epi16(100))),
                                     _mm_mullo_epi16(e, _mm_set1_epi16(48)));
  *g = _mm_add_epi16(_mm_sub_epi16(c, e), _mm_srai_epi16(gSum, 8));
  const __m128i rRest =
      _mm_srai_epi16(_mm_add_epi16(k, _mm_mullo_epi16(e, _mm_set1_epi16(153))), 8);
  *r = _mm_add_epi16(_mm_add_epi16(c, e), rRest);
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
    __m128i b, g, r;
    ComputeSse2<kOrder>(src + 2 * x, &b, &g, &r);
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

// ---- SSSE3: 8 pixels per step, laid out with byte shuffles ----------------

// B0..B7 G0..G7 in one register, R0..R7 in another; the shuffles lay out
// the 24 output bytes as 16 + 8.
#define LV_BG_FIRST 0, 8, -1, 1, 9, -1, 2, 10, -1, 3, 11, -1, 4, 12, -1, 5
#define LV_R_FIRST -1, -1, 0, -1, -1, 1, -1, -1, 2, -1, -1, 3, -1, -1, 4, -1
#define LV_BG_SECOND 13, -1, 6, 14, -1, 7, 15, -1, -1, -1, -1, -1, -1, -1, -1, -1
#define LV_R_SECOND -1, 5, -1, -1, 6, -1, -1, 7, -1, -1, -1, -1, -1, -1, -1, -1

template <Yuv422Order kOrder>
__attribute__((target("ssse3"))) void RowSsse3(const uint8_t* src, uint8_t* dst, int width) {
  const __m128i bgFirst = _mm_setr_epi8(LV_BG_FIRST);
  const __m128i rFirst = _mm_setr_epi8(LV_R_FIRST);
  const __m128i bgSecond = _mm_setr_epi8(LV_BG_SECOND);
  const __m128i rSecond = _mm_setr_epi8(LV_R_SECOND);
  int x = 0;
  for (; x + 8 <= width; x += 8) {
    __m128i b, g, r;
    ComputeSse2<kOrder>(src + 2 * x, &b, &g, &r);
    const __m128i bg8 = _mm_packus_epi16(b, g);
    const __m128i r8 = _mm_packus_epi16(r, r);
    uint8_t* out = dst + 3 * x;
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out),
                     _mm_or_si128(_mm_shuffle_epi8(bg8, bgFirst), _mm_shuffle_epi8(r8, rFirst)));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out + 16),
                     _mm_or_si128(_mm_shuffle_epi8(bg8, bgSecond), _mm_shuffle_epi8(r8, rSecond)));
  }
  ConvertRowScalar<kOrder>(src, dst, x, width);
}

// ---- AVX2: 16 pixels per step --------------------------------------------

template <Yuv422Order kOrder>
__attribute__((target("avx2"))) void RowAvx2(const uint8_t* src, uint8_t* dst, int width) {
  const __m256i low = _mm256_set1_epi16(0x00FF);
  const __m256i k16 = _mm256_set1_epi16(16);
  const __m256i k128 = _mm256_set1_epi16(128);
  const __m256i k42 = _mm256_set1_epi16(42);
  const __m256i k100 = _mm256_set1_epi16(100);
  const __m256i k48 = _mm256_set1_epi16(48);
  const __m256i k153 = _mm256_set1_epi16(153);
  // Per 128-bit lane: B0..B7 G0..G7 in one register, R0..R7 in another;
  // the shuffles lay out the lane's 24 output bytes as 16 + 8.
  const __m256i bgFirst =
      _mm256_setr_epi8(0, 8, -1, 1, 9, -1, 2, 10, -1, 3, 11, -1, 4, 12, -1, 5,  //
                       0, 8, -1, 1, 9, -1, 2, 10, -1, 3, 11, -1, 4, 12, -1, 5);
  const __m256i rFirst =
      _mm256_setr_epi8(-1, -1, 0, -1, -1, 1, -1, -1, 2, -1, -1, 3, -1, -1, 4, -1,  //
                       -1, -1, 0, -1, -1, 1, -1, -1, 2, -1, -1, 3, -1, -1, 4, -1);
  const __m256i bgSecond =
      _mm256_setr_epi8(13, -1, 6, 14, -1, 7, 15, -1, -1, -1, -1, -1, -1, -1, -1, -1,  //
                       13, -1, 6, 14, -1, 7, 15, -1, -1, -1, -1, -1, -1, -1, -1, -1);
  const __m256i rSecond =
      _mm256_setr_epi8(-1, 5, -1, -1, 6, -1, -1, 7, -1, -1, -1, -1, -1, -1, -1, -1,  //
                       -1, 5, -1, -1, 6, -1, -1, 7, -1, -1, -1, -1, -1, -1, -1, -1);
  int x = 0;
  for (; x + 16 <= width; x += 16) {
    const __m256i s = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + 2 * x));
    __m256i y, uv;
    if constexpr (kOrder == Yuv422Order::kYuy2) {
      y = _mm256_and_si256(s, low);
      uv = _mm256_srli_epi16(s, 8);
    } else {
      uv = _mm256_and_si256(s, low);
      y = _mm256_srli_epi16(s, 8);
    }
    const __m256i u = _mm256_shufflehi_epi16(_mm256_shufflelo_epi16(uv, _MM_SHUFFLE(2, 2, 0, 0)),
                                             _MM_SHUFFLE(2, 2, 0, 0));
    const __m256i v = _mm256_shufflehi_epi16(_mm256_shufflelo_epi16(uv, _MM_SHUFFLE(3, 3, 1, 1)),
                                             _MM_SHUFFLE(3, 3, 1, 1));
    const __m256i c = _mm256_sub_epi16(y, k16);
    const __m256i d = _mm256_sub_epi16(u, k128);
    const __m256i e = _mm256_sub_epi16(v, k128);
    const __m256i k = _mm256_add_epi16(_mm256_mullo_epi16(c, k42), k128);
    const __m256i bRest = _mm256_srai_epi16(_mm256_add_epi16(k, _mm256_slli_epi16(d, 2)), 8);
    const __m256i b = _mm256_add_epi16(_mm256_add_epi16(c, _mm256_add_epi16(d, d)), bRest);
    const __m256i gSum = _mm256_add_epi16(_mm256_sub_epi16(k, _mm256_mullo_epi16(d, k100)),
                                          _mm256_mullo_epi16(e, k48));
    const __m256i g = _mm256_add_epi16(_mm256_sub_epi16(c, e), _mm256_srai_epi16(gSum, 8));
    const __m256i rRest = _mm256_srai_epi16(_mm256_add_epi16(k, _mm256_mullo_epi16(e, k153)), 8);
    const __m256i r = _mm256_add_epi16(_mm256_add_epi16(c, e), rRest);

    const __m256i bg8 = _mm256_packus_epi16(b, g);
    const __m256i r8 = _mm256_packus_epi16(r, r);
    const __m256i first =
        _mm256_or_si256(_mm256_shuffle_epi8(bg8, bgFirst), _mm256_shuffle_epi8(r8, rFirst));
    const __m256i second =
        _mm256_or_si256(_mm256_shuffle_epi8(bg8, bgSecond), _mm256_shuffle_epi8(r8, rSecond));
    uint8_t* out = dst + 3 * x;
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm256_castsi256_si128(first));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out + 16), _mm256_castsi256_si128(second));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 24), _mm256_extracti128_si256(first, 1));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out + 40), _mm256_extracti128_si256(second, 1));
  }
  ConvertRowScalar<kOrder>(src, dst, x, width);
}

bool Supports(ConversionPath path) {
  __builtin_cpu_init();
  switch (path) {
    case ConversionPath::kAvx2:
      return __builtin_cpu_supports("avx2") != 0;
    case ConversionPath::kSsse3:
      return __builtin_cpu_supports("ssse3") != 0;
    default:
      return true;
  }
}

#endif  // LV_X86

RowFunction RowFor(ConversionPath path, Yuv422Order order) {
  const bool yuy2 = order == Yuv422Order::kYuy2;
  switch (path) {
#ifdef LV_X86
    case ConversionPath::kAvx2:
      return yuy2 ? &RowAvx2<Yuv422Order::kYuy2> : &RowAvx2<Yuv422Order::kUyvy>;
    case ConversionPath::kSsse3:
      return yuy2 ? &RowSsse3<Yuv422Order::kYuy2> : &RowSsse3<Yuv422Order::kUyvy>;
    case ConversionPath::kSse2:
      return yuy2 ? &RowSse2<Yuv422Order::kYuy2> : &RowSse2<Yuv422Order::kUyvy>;
#endif
    default:
      return yuy2 ? &RowScalar<Yuv422Order::kYuy2> : &RowScalar<Yuv422Order::kUyvy>;
  }
}

ConversionPath ChoosePath() {
#ifdef LV_X86
  if (Supports(ConversionPath::kAvx2)) return ConversionPath::kAvx2;
  if (Supports(ConversionPath::kSsse3)) return ConversionPath::kSsse3;
  return ConversionPath::kSse2;
#else
  return ConversionPath::kScalar;
#endif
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
  StorePixel(y, u - 128, v - 128, out);
}

template <Yuv422Order kOrder>
void ConvertRows(RowFunction row, const uint8_t* source, uint8_t* destination, int width,
                 int height) {
  const size_t w = static_cast<size_t>(width);
  const size_t pixels = w * static_cast<size_t>(height);
  uint8_t* dst = destination + w * 3 * static_cast<size_t>(height - 1);
  for (size_t first = 0; first < pixels; first += w, dst -= w * 3) {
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

void Convert(RowFunction row, const uint8_t* source, uint8_t* destination, int width, int height,
             Yuv422Order order) {
  if (order == Yuv422Order::kYuy2) {
    ConvertRows<Yuv422Order::kYuy2>(row, source, destination, width, height);
  } else {
    ConvertRows<Yuv422Order::kUyvy>(row, source, destination, width, height);
  }
}

bool ValidGeometry(int width, int height) {
  return width > 0 && height > 0;
}

}  // namespace

ConversionPath ActiveConversionPath() {
  static const ConversionPath path = ChoosePath();
  return path;
}

bool ConversionPathAvailable(ConversionPath path) {
  switch (path) {
#ifdef LV_X86
    case ConversionPath::kScalar:
    case ConversionPath::kSse2:
      return true;
    case ConversionPath::kSsse3:
    case ConversionPath::kAvx2:
      return Supports(path);
#else
    case ConversionPath::kScalar:
      return true;
#endif
    default:
      return false;
  }
}

void ConvertYuv422ToBgr(const uint8_t* source, uint8_t* destination, int width, int height,
                        Yuv422Order order) {
  if (!ValidGeometry(width, height) || source == nullptr || destination == nullptr) return;
  static const RowFunction yuy2 = RowFor(ActiveConversionPath(), Yuv422Order::kYuy2);
  static const RowFunction uyvy = RowFor(ActiveConversionPath(), Yuv422Order::kUyvy);
  Convert(order == Yuv422Order::kYuy2 ? yuy2 : uyvy, source, destination, width, height, order);
}

bool ConvertYuv422ToBgrWith(ConversionPath path, const uint8_t* source, uint8_t* destination,
                            int width, int height, Yuv422Order order) {
  if (!ConversionPathAvailable(path)) return false;
  if (!ValidGeometry(width, height) || source == nullptr || destination == nullptr) return false;
  Convert(RowFor(path, order), source, destination, width, height, order);
  return true;
}

}  // namespace lv::capture
