// The colour stage: the literal per-pixel store and the vector stores of the
// four common MCU shapes (greyscale, 4:4:4, 4:2:2, 4:2:0).
//
// The vector stores compute the chroma terms (t >> 8 of each matrix row) for
// eight chroma samples with 16-bit multiply-adds, duplicate them across the
// pixels a sample covers, add Y and saturate to bytes, which is the clamp to
// 0..255. The SSE2 level then writes the blue, green and red bytes out one by
// one; the SSE4.1 level interleaves them with byte shuffles.
#include "mjpg/colour.h"

#include <emmintrin.h>
#include <smmintrin.h>

#include <algorithm>

namespace lv::mjpg {
namespace {

inline uint8_t ClampByte(int32_t v) {
  return static_cast<uint8_t>(std::clamp(v, 0, 255));
}

// The load is an aligned one, so p must sit on a 16-byte boundary. The planes are alignas(16) and
// the stores step through them in multiples of eight 16-bit samples, which keeps every address
// aligned.
inline __m128i Load8(const int16_t* p) {
  return _mm_load_si128(reinterpret_cast<const __m128i*>(p));
}

// Packs one matrix row's chroma factors as a 32-bit pair, cb in the low half and cr in the high
// half, to match the (Cb, Cr) order Terms interleaves. The casts through uint16_t matter for a
// negative cb: -159 must become 0xFF61, since a sign-extended value would overwrite the cr half
// with ones.
inline __m128i Coefficients(int16_t cb, int16_t cr) {
  return _mm_set1_epi32(static_cast<int32_t>(
      (static_cast<uint32_t>(static_cast<uint16_t>(cr)) << 16) | static_cast<uint16_t>(cb)));
}

struct ChromaTerms {
  __m128i blue, green, red;  // (matrix row . (Cb, Cr)) >> 8 for eight samples
};

// Each multiply-add yields cb*Cb + cr*Cr as a 32-bit sum. The arithmetic shift rounds towards
// minus infinity, as the reference store does: Cb = -1, Cr = 0 gives -411 >> 8 = -2 for blue. lo
// carries samples 0..3 and hi 4..7, so the pack puts them back in order.
inline __m128i Term(__m128i lo, __m128i hi, __m128i k) {
  return _mm_packs_epi32(_mm_srai_epi32(_mm_madd_epi16(lo, k), 8),
                         _mm_srai_epi32(_mm_madd_epi16(hi, k), 8));
}

inline ChromaTerms Terms(const int16_t* cb, const int16_t* cr) {
  __m128i b = Load8(cb);
  __m128i r = Load8(cr);
  __m128i lo = _mm_unpacklo_epi16(b, r);
  __m128i hi = _mm_unpackhi_epi16(b, r);
  return {Term(lo, hi, Coefficients(411, -29)), Term(lo, hi, Coefficients(-159, -220)),
          Term(lo, hi, Coefficients(18, 367))};
}

struct Bgr {
  __m128i blue, green, red;  // 16 (or the low 8) pixels' bytes
};

// Sixteen pixels sharing each chroma term between two neighbours.
inline Bgr Pixels16(__m128i y0, __m128i y1, const ChromaTerms& t) {
  // Unpacking a term with itself gives t0, t0, t1, t1 and so on: the low half covers pixels 0..7,
  // the high half pixels 8..15. The addition wraps at 16 bits; only the final pack saturates to
  // 0..255.
  auto channel = [&](__m128i term) {
    return _mm_packus_epi16(_mm_add_epi16(y0, _mm_unpacklo_epi16(term, term)),
                            _mm_add_epi16(y1, _mm_unpackhi_epi16(term, term)));
  };
  return {channel(t.blue), channel(t.green), channel(t.red)};
}

// Eight pixels with a chroma term each.
inline Bgr Pixels8(__m128i y, const ChromaTerms& t) {
  auto channel = [&](__m128i term) {
    __m128i v = _mm_add_epi16(y, term);
    // Packing v with itself fills both halves alike; only the low eight bytes are meant to be
    // written.
    return _mm_packus_epi16(v, v);
  };
  return {channel(t.blue), channel(t.green), channel(t.red)};
}

// SSE2: bytes written one by one.
struct ScalarWriter {
  // Touches exactly 3 * pixels bytes of the row, so nothing beyond the MCU's own pixels is
  // overwritten.
  static void Write(uint8_t* out, const Bgr& p, int pixels) {
    alignas(16) uint8_t b[16], g[16], r[16];
    _mm_store_si128(reinterpret_cast<__m128i*>(b), p.blue);
    _mm_store_si128(reinterpret_cast<__m128i*>(g), p.green);
    _mm_store_si128(reinterpret_cast<__m128i*>(r), p.red);
    for (int i = 0; i < pixels; ++i) {
      out[3 * i] = b[i];
      out[3 * i + 1] = g[i];
      out[3 * i + 2] = r[i];
    }
  }
};

// SSE4.1: shuffle masks that place pixel o/3's channel o%3 at output byte o.
struct ShuffleMasks {
  alignas(16) uint8_t mask[3][3][16];  // [output register][channel][byte]
  constexpr ShuffleMasks() : mask{} {
    for (int m = 0; m < 3; ++m) {
      for (int c = 0; c < 3; ++c) {
        for (int i = 0; i < 16; ++i) {
          int o = 16 * m + i;
          // A mask byte with its top bit set makes the shuffle produce zero, so the three shuffled
          // channels can simply be ORed together. For example, output byte 16 (m = 1, i = 0) has
          // 16 % 3 = 1 and 16 / 3 = 5: it takes green of pixel 5, and the blue and red masks hold
          // 0x80 there.
          mask[m][c][i] = static_cast<uint8_t>(o % 3 == c ? o / 3 : 0x80);
        }
      }
    }
  }
};
constexpr ShuffleMasks kMasks;

struct ShuffleWriter {
  __attribute__((target("sse4.1"))) static __m128i Out(int m, const Bgr& p) {
    auto mask = [m](int c) {
      return _mm_load_si128(reinterpret_cast<const __m128i*>(kMasks.mask[m][c]));
    };
    return _mm_or_si128(
        _mm_or_si128(_mm_shuffle_epi8(p.blue, mask(0)), _mm_shuffle_epi8(p.green, mask(1))),
        _mm_shuffle_epi8(p.red, mask(2)));
  }
  // pixels is 16 or 8.
  __attribute__((target("sse4.1"))) static void Write(uint8_t* out, const Bgr& p, int pixels) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), Out(0, p));
    if (pixels == 16) {
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 16), Out(1, p));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 32), Out(2, p));
    } else {
      // Eight pixels make 24 bytes, so only the low half of the second register is stored. A full
      // store would run eight bytes into the neighbouring pixels or past the row.
      _mm_storel_epi64(reinterpret_cast<__m128i*>(out + 16), Out(1, p));
    }
  }
};

// Forced inlining puts the body into each wrapper below, where it is compiled for that wrapper's
// instruction set and the SSE4.1 writer can be inlined too. The chroma planes are not read: with
// no chroma the formulas reduce to Y, clamped by the pack.
template <class Writer>
inline __attribute__((always_inline)) void StoreGrey(const McuPlanes& planes,
                                                     const McuTarget& target) {
  // Only rows are clipped here and in the other shape stores. The MCU's full width must fit in the
  // picture; StoreMcuReference also clips columns.
  int rows = RowsInside(target, 8);
  for (int i = 0; i < rows; ++i) {
    __m128i y = Load8(planes.luma + 8 * i);
    __m128i v = _mm_packus_epi16(y, y);
    Writer::Write(RowAddress(target, i), Bgr{v, v, v}, 8);
  }
}

template <class Writer>
inline __attribute__((always_inline)) void Store444(const McuPlanes& planes,
                                                    const McuTarget& target) {
  int rows = RowsInside(target, 8);
  for (int i = 0; i < rows; ++i) {
    ChromaTerms t = Terms(planes.cb + 8 * i, planes.cr + 8 * i);
    Writer::Write(RowAddress(target, i), Pixels8(Load8(planes.luma + 8 * i), t), 8);
  }
}

template <class Writer>
inline __attribute__((always_inline)) void Store422(const McuPlanes& planes,
                                                    const McuTarget& target) {
  int rows = RowsInside(target, 8);
  for (int i = 0; i < rows; ++i) {
    // Chroma rows are 16 samples apart, the luma row length, although only the first eight samples
    // of each are used.
    ChromaTerms t = Terms(planes.cb + 16 * i, planes.cr + 16 * i);
    const int16_t* y = planes.luma + 16 * i;
    Writer::Write(RowAddress(target, i), Pixels16(Load8(y), Load8(y + 8), t), 16);
  }
}

template <class Writer>
inline __attribute__((always_inline)) void Store420(const McuPlanes& planes,
                                                    const McuTarget& target) {
  int rows = RowsInside(target, 16);
  for (int i = 0; i < rows; i += 2) {
    ChromaTerms t = Terms(planes.cb + 16 * (i / 2), planes.cr + 16 * (i / 2));
    // Both luma rows reuse the terms of chroma row i / 2. The bound drops the second one when the
    // picture ends on an odd row: with 5 rows inside, i = 4 writes row 4 only.
    for (int k = i; k < std::min(i + 2, rows); ++k) {
      const int16_t* y = planes.luma + 16 * k;
      Writer::Write(RowAddress(target, k), Pixels16(Load8(y), Load8(y + 8), t), 16);
    }
  }
}

void GreySse2(const McuPlanes& p, const McuTarget& t) {
  StoreGrey<ScalarWriter>(p, t);
}
void Ycc444Sse2(const McuPlanes& p, const McuTarget& t) {
  Store444<ScalarWriter>(p, t);
}
void Ycc422Sse2(const McuPlanes& p, const McuTarget& t) {
  Store422<ScalarWriter>(p, t);
}
void Ycc420Sse2(const McuPlanes& p, const McuTarget& t) {
  Store420<ScalarWriter>(p, t);
}

__attribute__((target("sse4.1"))) void GreySse41(const McuPlanes& p, const McuTarget& t) {
  StoreGrey<ShuffleWriter>(p, t);
}
__attribute__((target("sse4.1"))) void Ycc444Sse41(const McuPlanes& p, const McuTarget& t) {
  Store444<ShuffleWriter>(p, t);
}
__attribute__((target("sse4.1"))) void Ycc422Sse41(const McuPlanes& p, const McuTarget& t) {
  Store422<ShuffleWriter>(p, t);
}
__attribute__((target("sse4.1"))) void Ycc420Sse41(const McuPlanes& p, const McuTarget& t) {
  Store420<ShuffleWriter>(p, t);
}

// The entries follow the field order of ColourKernels. All share one function type, so the
// compiler would not notice two swapped shapes.
constexpr ColourKernels kSse2Kernels = {GreySse2, Ycc444Sse2, Ycc422Sse2, Ycc420Sse2};
constexpr ColourKernels kSse41Kernels = {GreySse41, Ycc444Sse41, Ycc422Sse41, Ycc420Sse41};

}  // namespace

void StoreMcuReference(const McuPlanes& planes, const McuLayout& layout, const McuTarget& target) {
  const int stride = layout.width;
  for (int i = 0; i < layout.height && target.y + i < target.imageHeight; ++i) {
    uint8_t* out = RowAddress(target, i);
    // Cb and Cr are located with their own ratios, so the two may be subsampled differently. Every
    // ratio must be nonzero.
    const int16_t* cbRow = planes.cb + (i / layout.vRatio[1]) * stride;
    const int16_t* crRow = planes.cr + (i / layout.vRatio[2]) * stride;
    for (int j = 0; j < layout.width && target.x + j < target.imageWidth; ++j) {
      int32_t y = planes.luma[i * stride + j];
      int32_t cb = cbRow[j / layout.hRatio[1]];
      int32_t cr = crRow[j / layout.hRatio[2]];
      // With Y = 100, Cb = 10, Cr = -20 blue is (25600 + 4110 + 580) >> 8 = 118. The vector path
      // agrees: the term 4690 >> 8 is 18, and 100 + 18 = 118.
      out[3 * j] = ClampByte((256 * y + 411 * cb - 29 * cr) >> 8);
      out[3 * j + 1] = ClampByte((256 * y - 159 * cb - 220 * cr) >> 8);
      out[3 * j + 2] = ClampByte((256 * y + 18 * cb + 367 * cr) >> 8);
    }
  }
}

// The processor is not checked here, so the caller must pass a level it supports. Levels without a
// case of their own get the SSE2 kernels; the result is never null and points to a constant table
// the caller does not own.
const ColourKernels* ColourKernelsFor(SimdLevel level) {
  switch (level) {
    case SimdLevel::kAvx512:
      return &kAvx512ColourKernels;
    case SimdLevel::kAvx2:
      return &kAvx2ColourKernels;
    case SimdLevel::kSse41:
      return &kSse41Kernels;
    default:
      return &kSse2Kernels;
  }
}

}  // namespace lv::mjpg
