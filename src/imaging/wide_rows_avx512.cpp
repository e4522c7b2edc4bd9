// GCC 12's 512-bit intrinsics start their unused lanes from a variable set
// to itself, which its own uninitialised-use analysis then reports once
// they are inlined (fixed in later releases); nothing here reads such a
// lane.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include <immintrin.h>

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
LV_TARGET_AVX512 inline void Split(const __m512i v[3], __m512i p[3]) {
  for (int c = 0; c < 3; ++c) {
    const __m512i index = Load(kPermutes.split[c]);
    p[c] = _mm512_mask_permutexvar_epi8(_mm512_permutex2var_epi8(v[0], index, v[1]),
                                        kPermutes.splitThird[c], index, v[2]);
  }
}

LV_TARGET_AVX512 inline void Join(const __m512i p[3], __m512i v[3]) {
  for (int j = 0; j < 3; ++j) {
    const __m512i index = Load(kPermutes.join[j]);
    v[j] = _mm512_mask_permutexvar_epi8(_mm512_permutex2var_epi8(p[0], index, p[1]),
                                        kPermutes.joinThird[j], index, p[2]);
  }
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
template <int kGroups>
LV_TARGET_AVX512 inline void AddWindow(__m512i offsets, __mmask64 lanes, uint32_t* at) {
  const __m512i unit = _mm512_set1_epi64(static_cast<long long>(0x8040201008040201ull));
  const __m512i gather = Load(kPermutes.gather);
  const __m512i pack = _mm512_setr_epi32(0, 2, 4, 6, 8, 10, 12, 14, 16, 18, 20, 22, 24, 26, 28, 30);
  __m512i counts[kGroups];
  for (int g = 0; g < kGroups; ++g) {
    const __m512i bits = _mm512_maskz_permutexvar_epi8(lanes, offsets, Load(kPermutes.oneHot[g]));
    const __m512i masks = _mm512_gf2p8affine_epi64_epi8(unit, bits, 0);
    counts[g] = _mm512_popcnt_epi64(_mm512_permutexvar_epi8(gather, masks));
  }
  for (int m = 0; m < kGroups / 2; ++m) {
    const __m512i sixteen = _mm512_permutex2var_epi32(counts[2 * m], pack, counts[2 * m + 1]);
    uint32_t* to = at + 16 * m;
    _mm512_storeu_si512(to, _mm512_add_epi32(_mm512_loadu_si512(to), sixteen));
  }
}

// The 32-level window of a channel: from 15 below its first sample, held
// inside 0..255. `fits` says whether every sample of `lanes` lies in it.
struct Window {
  __m512i offsets;
  unsigned base;
  bool fits;
};

LV_TARGET_AVX512 inline Window NearFirst(__m512i x, __mmask64 lanes) {
  const __m512i first = _mm512_broadcastb_epi8(_mm512_castsi512_si128(x));
  const __m512i base =
      _mm512_min_epu8(_mm512_subs_epu8(first, _mm512_set1_epi8(15)), _mm512_set1_epi8(-32));
  Window w;
  w.offsets = _mm512_sub_epi8(x, base);
  w.base = static_cast<unsigned>(_mm_cvtsi128_si32(_mm512_castsi512_si128(base))) & 255;
  w.fits = _mm512_mask_cmpgt_epu8_mask(lanes, w.offsets, _mm512_set1_epi8(31)) == 0;
  return w;
}

// The 64-level window from the lowest sample of `lanes`, held inside 0..255.
LV_TARGET_AVX512 inline Window FromLowest(__m512i x, __mmask64 lanes) {
  __m512i m = _mm512_mask_mov_epi8(_mm512_set1_epi8(-1), lanes, x);
  m = _mm512_min_epu8(m, _mm512_shuffle_i64x2(m, m, 0x4E));
  m = _mm512_min_epu8(m, _mm512_shuffle_i64x2(m, m, 0xB1));
  m = _mm512_min_epu8(m, _mm512_shuffle_epi32(m, _MM_PERM_BADC));
  m = _mm512_min_epu8(m, _mm512_shuffle_epi32(m, _MM_PERM_CDAB));
  m = _mm512_min_epu8(m, _mm512_srli_epi32(m, 16));
  m = _mm512_min_epu8(m, _mm512_srli_epi16(m, 8));
  const __m512i base =
      _mm512_min_epu8(_mm512_broadcastb_epi8(_mm512_castsi512_si128(m)), _mm512_set1_epi8(-64));
  Window w;
  w.offsets = _mm512_sub_epi8(x, base);
  w.base = static_cast<unsigned>(_mm_cvtsi128_si32(_mm512_castsi512_si128(base))) & 255;
  w.fits = _mm512_mask_cmpgt_epu8_mask(lanes, w.offsets, _mm512_set1_epi8(63)) == 0;
  return w;
}

// A block with a channel outside its 32-level window: each such channel
// through the wider window, or one by one.
LV_TARGET_AVX512 __attribute__((noinline)) void CountSpread(const __m512i x[3],
                                                            const Window near[3], __mmask64 lanes,
                                                            LevelCounts& counts) {
  for (int c = 0; c < 3; ++c) {
    if (near[c].fits) {
      AddWindow<4>(near[c].offsets, lanes, counts.window[c] + near[c].base);
      continue;
    }
    const Window wide = FromLowest(x[c], lanes);
    if (wide.fits) {
      AddWindow<8>(wide.offsets, lanes, counts.window[c] + wide.base);
      continue;
    }
    alignas(64) uint8_t samples[64];
    _mm512_store_si512(samples, x[c]);
    const int n = static_cast<int>(_mm_popcnt_u64(lanes));
    for (int i = 0; i < n; ++i) ++counts.single[c][i & 1][samples[i]];
  }
}

LV_TARGET_AVX512 inline void Count(const __m512i x[3], __mmask64 lanes, LevelCounts& counts) {
  const Window near[3] = {NearFirst(x[0], lanes), NearFirst(x[1], lanes), NearFirst(x[2], lanes)};
  if (near[0].fits && near[1].fits && near[2].fits) {
    for (int c = 0; c < 3; ++c) {
      AddWindow<4>(near[c].offsets, lanes, counts.window[c] + near[c].base);
    }
  } else {
    CountSpread(x, near, lanes, counts);
  }
}

struct Kernel {
  Lut lut[3];
  bool mapped = false;
  bool mirror = false;
  bool countWritten = false;
};

// One block of `n` pixels (kTail: n < 64, through masks) from `s` to `d`.
template <bool kTail>
LV_TARGET_AVX512 inline void Block(const Kernel& k, const uint8_t* s, uint8_t* d, int n,
                                   LevelCounts* counts) {
  const __mmask64 lanes = kTail ? LowBits(n) : ~uint64_t{0};
  __mmask64 bytes[3];
  __m512i v[3];
  for (int j = 0; j < 3; ++j) {
    bytes[j] = kTail ? LowBits(3L * n - 64L * j) : ~uint64_t{0};
    v[j] = kTail ? _mm512_maskz_loadu_epi8(bytes[j], s + 64 * j) : _mm512_loadu_si512(s + 64 * j);
  }
  const bool rearranged = k.mapped || k.mirror;
  if (counts == nullptr && !rearranged) {
    // A plain copy.
  } else {
    __m512i p[3];
    Split(v, p);
    __m512i q[3];
    for (int c = 0; c < 3; ++c) q[c] = k.mapped ? Look(k.lut[c], p[c]) : p[c];
    if (counts != nullptr) Count(k.countWritten ? q : p, lanes, *counts);
    if (d != nullptr && rearranged) {
      if (k.mirror) {
        const __m512i reverse = kTail ? _mm512_sub_epi8(_mm512_set1_epi8(static_cast<char>(n - 1)),
                                                        Load(kPermutes.iota))
                                      : Load(kPermutes.reverse);
        for (auto& c : q) c = _mm512_permutexvar_epi8(reverse, c);
      }
      Join(q, v);
    }
  }
  if (d == nullptr) return;
  for (int j = 0; j < 3; ++j) {
    if (kTail) {
      _mm512_mask_storeu_epi8(d + 64 * j, bytes[j], v[j]);
    } else {
      _mm512_storeu_si512(d + 64 * j, v[j]);
    }
  }
}

}  // namespace

LV_TARGET_AVX512 void WideRow(const WideRowJob& job, const uint8_t* source, uint8_t* destination,
                              size_t pixels, LevelCounts* counts) {
  Kernel k;
  k.mapped = job.table[0] != nullptr && job.table[1] != nullptr && job.table[2] != nullptr;
  k.mirror = job.mirror && destination != nullptr;
  k.countWritten = job.countWritten && k.mapped;
  if (k.mapped) {
    for (int c = 0; c < 3; ++c) {
      for (int part = 0; part < 4; ++part) {
        k.lut[c].part[part] = _mm512_loadu_si512(job.table[c] + 64 * part);
      }
    }
  }
  const size_t full = pixels / kBlock;
  const int tail = static_cast<int>(pixels % kBlock);
  // Destination block b holds source block b, or mirrored the source's
  // pixels counted from its end; the short block is the row's last in the
  // destination, the source's first when mirrored.
  for (size_t b = 0; b < full; ++b) {
    const size_t from = k.mirror ? pixels - kBlock * (b + 1) : kBlock * b;
    Block<false>(k, source + 3 * from,
                 destination != nullptr ? destination + 3 * kBlock * b : nullptr, kBlock, counts);
  }
  if (tail != 0) {
    const size_t from = k.mirror ? 0 : kBlock * full;
    Block<true>(k, source + 3 * from,
                destination != nullptr ? destination + 3 * kBlock * full : nullptr, tail, counts);
  }
}

}  // namespace lv
