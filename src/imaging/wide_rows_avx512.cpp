#include "cpu/intrinsics.h"

#include "cpu/simd.h"
#include "imaging/wide_rows.h"

namespace lv {
namespace {

constexpr int kBlock = 64;  // pixels, 192 bytes: three vectors

// The byte permutes, made once at compile time.
struct Permutes {
  // Channel c's lane i is byte 3 i + c of the block: from the first two
  // vectors by its low seven bits, or from the third by its low six.
  alignas(64) uint8_t split[3][64] = {};
  uint64_t splitThird[3] = {};
  // Byte 64 j + k of the block is lane (64 j + k) / 3 of channel
  // (64 j + k) % 3: channels 0 and 1 as the two halves of one 128-byte
  // table, channel 2 on its own.
  alignas(64) uint8_t join[3][64] = {};
  uint64_t joinThird[3] = {};
  // Offset d (0..63) as bit d % 8 of the byte for group d / 8, zero in
  // the other groups.
  alignas(64) uint8_t oneHot[8][64] = {};
  // Byte 8 i + q from byte 8 q + i: the masks of one level, one from each
  // 64-bit lane, side by side in one 64-bit lane.
  alignas(64) uint8_t gather[64] = {};
  alignas(64) uint8_t reverse[64] = {};
  alignas(64) uint8_t iota[64] = {};

  constexpr Permutes() {
    for (int c = 0; c < 3; ++c) {
      for (int i = 0; i < 64; ++i) {
        const int b = 3 * i + c;
        split[c][i] = static_cast<uint8_t>(b & 127);
        if (b >= 128) splitThird[c] |= uint64_t{1} << i;
      }
    }
    for (int j = 0; j < 3; ++j) {
      for (int k = 0; k < 64; ++k) {
        const int b = 64 * j + k;
        const int c = b % 3;
        join[j][k] = static_cast<uint8_t>((c == 1 ? 64 : 0) + b / 3);
        if (c == 2) joinThird[j] |= uint64_t{1} << k;
      }
    }
    for (int g = 0; g < 8; ++g) {
      for (int d = 0; d < 64; ++d) {
        oneHot[g][d] = d / 8 == g ? static_cast<uint8_t>(1u << (d % 8)) : 0;
      }
    }
    for (int i = 0; i < 8; ++i) {
      for (int q = 0; q < 8; ++q) gather[8 * i + q] = static_cast<uint8_t>(8 * q + i);
    }
    for (int i = 0; i < 64; ++i) {
      reverse[i] = static_cast<uint8_t>(63 - i);
      iota[i] = static_cast<uint8_t>(i);
    }
  }
};
constexpr Permutes kPermutes;

// The first `n` bits set, for n in 0..64 and beyond.
inline uint64_t LowBits(long n) {
  if (n <= 0) return 0;
  return n >= 64 ? ~uint64_t{0} : (uint64_t{1} << n) - 1;
}

LV_TARGET_AVX512 inline __m512i Load(const uint8_t* table) {
  return _mm512_load_si512(table);
}

// The three channels of a block, 64 samples each.
struct Planes {
  __m512i c0, c1, c2;
};

LV_TARGET_AVX512 inline __m512i SplitOne(__m512i v0, __m512i v1, __m512i v2, int c) {
  const __m512i index = Load(kPermutes.split[c]);
  return _mm512_mask_permutexvar_epi8(_mm512_permutex2var_epi8(v0, index, v1),
                                      kPermutes.splitThird[c], index, v2);
}

LV_TARGET_AVX512 inline __m512i JoinOne(const Planes& p, int j) {
  const __m512i index = Load(kPermutes.join[j]);
  return _mm512_mask_permutexvar_epi8(_mm512_permutex2var_epi8(p.c0, index, p.c1),
                                      kPermutes.joinThird[j], index, p.c2);
}

// A 256-entry table as four vectors: the low seven bits of a sample pick
// from a pair, its top bit picks the pair.
struct Lut {
  __m512i part[4];
};

LV_TARGET_AVX512 inline __m512i Look(const Lut& t, __m512i x) {
  const __m512i low = _mm512_permutex2var_epi8(t.part[0], x, t.part[1]);
  const __m512i high = _mm512_permutex2var_epi8(t.part[2], x, t.part[3]);
  return _mm512_mask_blend_epi8(_mm512_movepi8_mask(x), low, high);
}

// Adds the counts of offsets 0 .. 8 kGroups - 1 of the lanes in `lanes`
// to at[0 ..]: one-hot bits, each 64-bit lane's 8 x 8 bits transposed so
// that byte b holds which of its 8 samples have offset b, the bytes of one
// offset gathered into one 64-bit lane and counted.
template <int kGroups, bool kAll = false>
LV_TARGET_AVX512 inline void AddWindow(__m512i offsets, __mmask64 lanes, uint32_t* at) {
  const __m512i unit = _mm512_set1_epi64(static_cast<long long>(0x8040201008040201ull));
  const __m512i gather = Load(kPermutes.gather);
  const __m512i pack = _mm512_setr_epi32(0, 2, 4, 6, 8, 10, 12, 14, 16, 18, 20, 22, 24, 26, 28, 30);
  for (int m = 0; m < kGroups / 2; ++m) {
    __m512i counts[2];
    for (int h = 0; h < 2; ++h) {
      const __m512i oneHot = Load(kPermutes.oneHot[2 * m + h]);
      const __m512i bits = kAll ? _mm512_permutexvar_epi8(offsets, oneHot)
                                : _mm512_maskz_permutexvar_epi8(lanes, offsets, oneHot);
      const __m512i masks = _mm512_gf2p8affine_epi64_epi8(unit, bits, 0);
      counts[h] = _mm512_popcnt_epi64(_mm512_permutexvar_epi8(gather, masks));
    }
    const __m512i sixteen = _mm512_permutex2var_epi32(counts[0], pack, counts[1]);
    uint32_t* to = at + 16 * m;
    _mm512_storeu_si512(to, _mm512_add_epi32(_mm512_loadu_si512(to), sixteen));
  }
}

// The window of kLevels levels from `base` (a vector of one byte): the
// offsets of the samples from it, and which of `lanes` lie inside.
struct Window {
  __m512i offsets;
  unsigned base;
  __mmask64 inside;
};

template <int kLevels>
LV_TARGET_AVX512 inline Window WindowFrom(__m512i x, __m512i base, __mmask64 lanes) {
  Window w;
  w.offsets = _mm512_sub_epi8(x, base);
  w.base = static_cast<unsigned>(_mm_cvtsi128_si32(_mm512_castsi512_si128(base))) & 255;
  w.inside = lanes;
  if (kLevels != 32) {
    w.inside = _mm512_mask_cmple_epu8_mask(lanes, w.offsets, _mm512_set1_epi8(kLevels - 1));
  }
  return w;
}

// 32 levels from 15 below the first sample, held inside 0..255.
LV_TARGET_AVX512 inline Window NearFirst(__m512i x, __mmask64 lanes) {
  const __m512i first = _mm512_broadcastb_epi8(_mm512_castsi512_si128(x));
  const __m512i base =
      _mm512_min_epu8(_mm512_subs_epu8(first, _mm512_set1_epi8(15)), _mm512_set1_epi8(-32));
  return WindowFrom<32>(x, base, lanes);
}

// The lowest sample of `lanes` (255 for none) in every byte.
LV_TARGET_AVX512 inline __m512i Lowest(__m512i x, __mmask64 lanes, bool all) {
  const __m512i m = all ? x : _mm512_mask_mov_epi8(_mm512_set1_epi8(-1), lanes, x);
  const __m256i y = _mm256_min_epu8(_mm512_castsi512_si256(m), _mm512_extracti64x4_epi64(m, 1));
  __m128i z = _mm_min_epu8(_mm256_castsi256_si128(y), _mm256_extracti128_si256(y, 1));
  z = _mm_min_epu8(z, _mm_srli_epi16(z, 8));
  z = _mm_minpos_epu16(_mm_and_si128(z, _mm_set1_epi16(0xFF)));
  return _mm512_broadcastb_epi8(z);
}

// Byte 0 and byte 32: the lowest sample of lanes 0..31 and 32..63 of
// `lanes` (255 for none).
LV_TARGET_AVX512 inline __m512i LowestHalves(__m512i x, __mmask64 lanes, bool all) {
  __m512i m = all ? x : _mm512_mask_mov_epi8(_mm512_set1_epi8(-1), lanes, x);
  m = _mm512_min_epu8(m, _mm512_shuffle_i64x2(m, m, 0xB1));
  m = _mm512_min_epu8(m, _mm512_shuffle_epi32(m, _MM_PERM_BADC));
  m = _mm512_min_epu8(m, _mm512_shuffle_epi32(m, _MM_PERM_CDAB));
  m = _mm512_min_epu8(m, _mm512_srli_epi32(m, 16));
  return _mm512_min_epu8(m, _mm512_srli_epi16(m, 8));
}

// Adds the counts of offsets 0..31 of lanes 0..31 to a[0..31] and of lanes
// 32..63 to b[0..31].
template <bool kAll>
LV_TARGET_AVX512 inline void AddHalves(__m512i offsets, __mmask64 lanes, uint32_t* a, uint32_t* b) {
  const __m512i unit = _mm512_set1_epi64(static_cast<long long>(0x8040201008040201ull));
  const __m512i gather = Load(kPermutes.gather);
  const __m512i even = _mm512_setr_epi32(0, 2, 4, 6, 8, 10, 12, 14, 16, 18, 20, 22, 24, 26, 28, 30);
  const __m512i odd = _mm512_setr_epi32(1, 3, 5, 7, 9, 11, 13, 15, 17, 19, 21, 23, 25, 27, 29, 31);
  for (int m = 0; m < 2; ++m) {
    __m512i counts[2];
    for (int h = 0; h < 2; ++h) {
      const __m512i oneHot = Load(kPermutes.oneHot[2 * m + h]);
      const __m512i bits = kAll ? _mm512_permutexvar_epi8(offsets, oneHot)
                                : _mm512_maskz_permutexvar_epi8(lanes, offsets, oneHot);
      const __m512i masks = _mm512_gf2p8affine_epi64_epi8(unit, bits, 0);
      counts[h] = _mm512_popcnt_epi32(_mm512_permutexvar_epi8(gather, masks));
    }
    uint32_t* to = a + 16 * m;
    _mm512_storeu_si512(to,
                        _mm512_add_epi32(_mm512_loadu_si512(to),
                                         _mm512_permutex2var_epi32(counts[0], even, counts[1])));
    to = b + 16 * m;
    _mm512_storeu_si512(to, _mm512_add_epi32(_mm512_loadu_si512(to),
                                             _mm512_permutex2var_epi32(counts[0], odd, counts[1])));
  }
}

// A channel of a block: through the window near its first sample when
// none of `lanes` lies beyond it (`far`); else, for a steep ramp, each half
// of the block through a window of 32 levels from its own lowest sample;
// else through windows from the lowest sample left, of 32 levels when that
// holds the rest and of 64 otherwise, three at most, and what they leave,
// or the last few samples, one by one. Returns whether some were counted
// one by one. Inlined: a call would pass the vectors through memory.
template <bool kTail>
LV_TARGET_AVX512 __attribute__((always_inline)) inline bool CountChannel(
    __m512i x, const Window& near, __mmask64 lanes, __mmask64 far, uint32_t* window,
    uint32_t* halfWindow, uint32_t (*single)[256]) {
  if (far == 0) {
    AddWindow<4, !kTail>(near.offsets, lanes, window + near.base);
    return false;
  }
  const __m512i top = _mm512_set1_epi8(-32);
  const __m512i halves = LowestHalves(x, lanes, !kTail);
  const __m512i index = _mm512_mask_set1_epi8(_mm512_setzero_si512(), ~uint64_t{0} << 32, 32);
  const __m512i halfBase = _mm512_min_epu8(_mm512_permutexvar_epi8(index, halves), top);
  const __m512i halfOffsets = _mm512_sub_epi8(x, halfBase);
  if (_mm512_mask_test_epi8_mask(lanes, halfOffsets, top) == 0) {
    const auto low = [](__m128i v) { return static_cast<unsigned>(_mm_cvtsi128_si32(v)) & 255; };
    const unsigned a = low(_mm512_castsi512_si128(halfBase));
    const unsigned b = low(_mm512_extracti32x4_epi32(halfBase, 2));
    AddHalves<!kTail>(halfOffsets, lanes, window + a, halfWindow + b);
    return false;
  }
  __m512i lowest = _mm512_min_epu8(halves, _mm512_shuffle_i64x2(halves, halves, 0x4E));
  lowest = _mm512_broadcastb_epi8(_mm512_castsi512_si128(lowest));
  __mmask64 left = lanes;
  for (int k = 0;; ++k) {
    const Window narrow = WindowFrom<32>(x, _mm512_min_epu8(lowest, top), left);
    if (_mm512_mask_test_epi8_mask(left, narrow.offsets, top) == 0) {
      AddWindow<4>(narrow.offsets, left, window + narrow.base);
      return false;
    }
    const Window wide = WindowFrom<64>(x, _mm512_min_epu8(lowest, _mm512_set1_epi8(-64)), left);
    if (_mm512_mask_test_epi8_mask(wide.inside, wide.offsets, top) == 0) {
      AddWindow<4>(wide.offsets, wide.inside, window + wide.base);
    } else {
      AddWindow<8>(wide.offsets, wide.inside, window + wide.base);
    }
    left &= ~wide.inside;
    if (left == 0) return false;
    if (k == 2 || __builtin_popcountll(left) <= 3) break;
    lowest = Lowest(x, left, false);
  }
  alignas(64) uint8_t samples[64];
  _mm512_store_si512(samples, x);
  for (int part = 0; left != 0; left &= left - 1, part ^= 1) {
    ++single[part][samples[__builtin_ctzll(left)]];
  }
  return true;
}

// CountChannel with its window near the first.
template <bool kTail>
LV_TARGET_AVX512 __attribute__((always_inline)) inline int CountPlane(__m512i plane,
                                                                      __mmask64 lanes,
                                                                      uint32_t* window,
                                                                      uint32_t* halfWindow,
                                                                      uint32_t (*single)[256]) {
  const Window near = NearFirst(plane, lanes);
  // Which lanes lie beyond the window near the first.
  const __mmask64 far = _mm512_mask_test_epi8_mask(lanes, near.offsets, _mm512_set1_epi8(-32));
  return CountChannel<kTail>(plane, near, lanes, far, window, halfWindow, single) ? 1 : 0;
}

// A block some channel of which spreads beyond its window near the first,
// out of line: inlined, its registers would crowd the common case's loop.
// Returns how many of its channels were counted partly one by one.
template <bool kTail>
LV_TARGET_AVX512 __attribute__((noinline)) int CountSpreadBlock(const Planes& x, __mmask64 lanes,
                                                                LevelCounts& counts) {
  return CountPlane<kTail>(x.c0, lanes, counts.window[0], counts.halfWindow[0], counts.single[0]) +
         CountPlane<kTail>(x.c1, lanes, counts.window[1], counts.halfWindow[1], counts.single[1]) +
         CountPlane<kTail>(x.c2, lanes, counts.window[2], counts.halfWindow[2], counts.single[2]);
}

// Counts a block; returns how many of its channels were counted partly one
// by one.
template <bool kTail>
LV_TARGET_AVX512 __attribute__((always_inline)) inline int Count(const Planes& x, __mmask64 lanes,
                                                                 LevelCounts& counts) {
  const Window w0 = NearFirst(x.c0, lanes);
  const Window w1 = NearFirst(x.c1, lanes);
  const Window w2 = NearFirst(x.c2, lanes);
  // An offset of 32 or more in any channel has one of the top three bits.
  const __m512i any = _mm512_ternarylogic_epi32(w0.offsets, w1.offsets, w2.offsets, 0xFE);
  if (_mm512_mask_test_epi8_mask(lanes, any, _mm512_set1_epi8(-32)) != 0) {
    return CountSpreadBlock<kTail>(x, lanes, counts);
  }
  AddWindow<4, !kTail>(w0.offsets, lanes, counts.window[0] + w0.base);
  AddWindow<4, !kTail>(w1.offsets, lanes, counts.window[1] + w1.base);
  AddWindow<4, !kTail>(w2.offsets, lanes, counts.window[2] + w2.base);
  return 0;
}

// One block of `n` pixels (kTail: n < 64, through masks) from `s` to `d`;
// returns what Count does.
template <bool kMapped, bool kMirror, bool kCount, bool kWrite, bool kCountWritten, bool kTail>
LV_TARGET_AVX512 inline int Block(const Lut* lut, const uint8_t* s, uint8_t* d, int n,
                                  LevelCounts* counts) {
  const __mmask64 lanes = kTail ? LowBits(n) : ~uint64_t{0};
  const __mmask64 bytes0 = kTail ? LowBits(3L * n) : ~uint64_t{0};
  const __mmask64 bytes1 = kTail ? LowBits(3L * n - 64) : ~uint64_t{0};
  const __mmask64 bytes2 = kTail ? LowBits(3L * n - 128) : ~uint64_t{0};
  __m512i v0 = kTail ? _mm512_maskz_loadu_epi8(bytes0, s) : _mm512_loadu_si512(s);
  __m512i v1 = kTail ? _mm512_maskz_loadu_epi8(bytes1, s + 64) : _mm512_loadu_si512(s + 64);
  __m512i v2 = kTail ? _mm512_maskz_loadu_epi8(bytes2, s + 128) : _mm512_loadu_si512(s + 128);
  int spread = 0;
  constexpr bool kRearranged = kWrite && (kMapped || kMirror);
  if constexpr (kCount || kRearranged) {
    const Planes p{SplitOne(v0, v1, v2, 0), SplitOne(v0, v1, v2, 1), SplitOne(v0, v1, v2, 2)};
    Planes q = p;
    if constexpr (kMapped) {
      if constexpr (kRearranged || kCountWritten) {
        q = Planes{Look(lut[0], p.c0), Look(lut[1], p.c1), Look(lut[2], p.c2)};
      }
    }
    if constexpr (kCount) spread = Count<kTail>(kCountWritten ? q : p, lanes, *counts);
    if constexpr (kRearranged) {
      if constexpr (kMirror) {
        const __m512i reverse = kTail ? _mm512_sub_epi8(_mm512_set1_epi8(static_cast<char>(n - 1)),
                                                        Load(kPermutes.iota))
                                      : Load(kPermutes.reverse);
        q = Planes{_mm512_permutexvar_epi8(reverse, q.c0), _mm512_permutexvar_epi8(reverse, q.c1),
                   _mm512_permutexvar_epi8(reverse, q.c2)};
      }
      v0 = JoinOne(q, 0);
      v1 = JoinOne(q, 1);
      v2 = JoinOne(q, 2);
    }
  }
  if constexpr (kWrite) {
    if (kTail) {
      _mm512_mask_storeu_epi8(d, bytes0, v0);
      _mm512_mask_storeu_epi8(d + 64, bytes1, v1);
      _mm512_mask_storeu_epi8(d + 128, bytes2, v2);
    } else {
      _mm512_storeu_si512(d, v0);
      _mm512_storeu_si512(d + 64, v1);
      _mm512_storeu_si512(d + 128, v2);
    }
  }
  return spread;
}

// Where destination block b of a stretch of `pixels` takes its source:
// block b, or mirrored the pixels counted from the stretch's end; the
// short block is the destination's last, the source's first when
// mirrored.
struct Span {
  size_t first;  // source pixel
  int n;         // pixels
};

inline Span SourceOf(size_t b, size_t pixels, bool mirror) {
  const size_t begin = kBlock * b;
  const int n = static_cast<int>(pixels - begin < size_t{kBlock} ? pixels - begin : kBlock);
  return Span{mirror ? pixels - begin - static_cast<size_t>(n) : begin, n};
}

// Destination blocks [first, last) of a stretch; returns how many channels
// of them were counted partly one by one.
template <bool kMapped, bool kMirror, bool kCount, bool kWrite, bool kCountWritten>
LV_TARGET_AVX512 int Blocks(const Lut* lut, const uint8_t* source, uint8_t* destination,
                            size_t pixels, size_t first, size_t last, LevelCounts* counts) {
  int spread = 0;
  for (size_t b = first; b < last; ++b) {
    const Span span = SourceOf(b, pixels, kMirror);
    const uint8_t* s = source + 3 * span.first;
    uint8_t* d = kWrite ? destination + 3 * kBlock * b : nullptr;
    if (span.n == kBlock) {
      spread +=
          Block<kMapped, kMirror, kCount, kWrite, kCountWritten, false>(lut, s, d, kBlock, counts);
    } else {
      spread +=
          Block<kMapped, kMirror, kCount, kWrite, kCountWritten, true>(lut, s, d, span.n, counts);
    }
  }
  return spread;
}

using BlocksFunction = int (*)(const Lut*, const uint8_t*, uint8_t*, size_t, size_t, size_t,
                               LevelCounts*);

template <bool kMapped, bool kMirror, bool kCount, bool kWrite>
BlocksFunction PickWritten(bool countWritten) {
  if constexpr (kMapped && kCount) {
    if (countWritten) return &Blocks<kMapped, kMirror, kCount, kWrite, true>;
  }
  return &Blocks<kMapped, kMirror, kCount, kWrite, false>;
}

template <bool kMapped, bool kMirror>
BlocksFunction PickCount(bool count, bool write, bool countWritten) {
  if (count) {
    return write ? PickWritten<kMapped, kMirror, true, true>(countWritten)
                 : PickWritten<kMapped, kMirror, true, false>(countWritten);
  }
  return write ? PickWritten<kMapped, kMirror, false, true>(false)
               : PickWritten<kMapped, kMirror, false, false>(false);
}

BlocksFunction Pick(bool mapped, bool mirror, bool count, bool write, bool countWritten) {
  if (mapped) {
    return mirror ? PickCount<true, true>(count, write, countWritten)
                  : PickCount<true, false>(count, write, countWritten);
  }
  return mirror ? PickCount<false, true>(count, write, countWritten)
                : PickCount<false, false>(count, write, countWritten);
}

// Blocks are taken a segment at a time. A segment with more channels
// counted one by one than this goes to the pair count of level_counts.h
// (a third of the cost of the one-by-one count, twice that of the
// windows) for the next kPairSegments segments, after which the windows
// are tried again: a picture of noise costs little more than the pair
// count alone, a picture with a noisy patch no more than its patch.
constexpr size_t kSegmentBlocks = 16;
constexpr int kSpreadLimit = 16;
constexpr int kPairSegments = 32;

}  // namespace

LV_TARGET_AVX512 void WideRow(const WideRowJob& job, const uint8_t* source, uint8_t* destination,
                              size_t pixels, LevelCounts* counts) {
  const bool mapped = job.table[0] != nullptr && job.table[1] != nullptr && job.table[2] != nullptr;
  const bool write = destination != nullptr;
  const bool mirror = job.mirror && write;
  const bool count = counts != nullptr;
  const bool countWritten = job.countWritten && mapped && count;
  Lut lut[3];
  if (mapped) {
    for (int c = 0; c < 3; ++c) {
      for (int part = 0; part < 4; ++part) {
        lut[c].part[part] = _mm512_loadu_si512(job.table[c] + 64 * part);
      }
    }
  }
  const BlocksFunction windows = Pick(mapped, mirror, count, write, countWritten);
  const BlocksFunction uncounted = Pick(mapped, mirror, false, write, false);
  const size_t blocks = (pixels + kBlock - 1) / kBlock;
  for (size_t first = 0; first < blocks; first += kSegmentBlocks) {
    const size_t last = first + kSegmentBlocks < blocks ? first + kSegmentBlocks : blocks;
    if (!count || counts->pairSegments == 0) {
      if (windows(lut, source, destination, pixels, first, last, counts) > kSpreadLimit) {
        counts->pairSegments = kPairSegments;
      }
      continue;
    }
    --counts->pairSegments;
    if (write) uncounted(lut, source, destination, pixels, first, last, nullptr);
    // The segment's pixels, wherever they lie: the counts do not depend on
    // the order.
    const size_t end = kBlock * last < pixels ? kBlock * last : pixels;
    const size_t n = end - kBlock * first;
    if (countWritten) {
      CountLevels3(destination + 3 * kBlock * first, n, *counts, SimdLevel::kScalar);
    } else {
      const size_t from = mirror ? pixels - end : kBlock * first;
      CountLevels3(source + 3 * from, n, *counts, SimdLevel::kScalar);
    }
  }
}

}  // namespace lv
