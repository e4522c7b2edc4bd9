#include "imaging/level_counts.h"

#include "imaging/wide_rows.h"

#include <cstring>
#include <memory>
#include <new>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace lv {
namespace {

// Four bytes as a little-endian number: a pixel's three samples in the low
// 24 bits (and the next byte above them) from one load.
inline uint32_t Load32(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, sizeof v);
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
  v = __builtin_bswap32(v);
#endif
  return v;
}

inline void CountPixel(const uint8_t* p, int part, LevelCounts& counts) {
  counts.Add(p[0], p[1], p[2], part);
}

// A pixel from a load that reaches one byte beyond it.
inline void CountLoaded(uint32_t q, int part, LevelCounts& counts) {
  ++counts.pairs[q & 0xFFFF];
  ++counts.third[part][(q >> 16) & 0xFF];
}

// Whether the 16 pixels at p (48 bytes) are all the same: every byte equals
// the one three bytes on. The first 16 bytes are tested alone first, so a
// block with detail costs two loads and a compare.
inline bool SixteenEqualPixels(const uint8_t* p) {
#if defined(__SSE2__)
  const auto load = [p](int at) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + at));
  };
  if (_mm_movemask_epi8(_mm_cmpeq_epi8(load(0), load(3))) != 0xFFFF) return false;
  const __m128i rest =
      _mm_and_si128(_mm_cmpeq_epi8(load(16), load(19)), _mm_cmpeq_epi8(load(29), load(32)));
  return _mm_movemask_epi8(rest) == 0xFFFF;
#else
  if (std::memcmp(p, p + 3, 16) != 0) return false;
  return std::memcmp(p + 16, p + 19, 29) == 0;
#endif
}

}  // namespace

void LevelCounts::Clear() {
  std::memset(pairs, 0, sizeof pairs);
  std::memset(third, 0, sizeof third);
  std::memset(window, 0, sizeof window);
  std::memset(single, 0, sizeof single);
  std::memset(halfWindow, 0, sizeof halfWindow);
  pairsUsed = false;
  pairSegments = 0;
}

void LevelCounts::MoveTo(uint32_t counts[3][256]) {
  for (int c = 0; c < 3; ++c) {
    for (int v = 0; v < 256; ++v) {
      counts[c][v] += window[c][v] + halfWindow[c][v] + single[c][0][v] + single[c][1][v];
    }
  }
  std::memset(window, 0, sizeof window);
  std::memset(halfWindow, 0, sizeof halfWindow);
  std::memset(single, 0, sizeof single);
  if (!pairsUsed) return;
  pairsUsed = false;
  for (int v1 = 0; v1 < 256; ++v1) {
    uint32_t* row = pairs + 256 * v1;
    uint32_t sum = 0;
    for (int v0 = 0; v0 < 256; ++v0) {
      const uint32_t n = row[v0];
      row[v0] = 0;
      counts[0][v0] += n;
      sum += n;
    }
    counts[1][v1] += sum;
  }
  for (int v = 0; v < 256; ++v) {
    uint32_t sum = counts[2][v];
    for (int k = 0; k < kParts; ++k) {
      sum += third[k][v];
      third[k][v] = 0;
    }
    counts[2][v] = sum;
  }
}

void CountLevels3(const uint8_t* p, size_t count, LevelCounts& counts, SimdLevel level) {
  if (SupportedSimdLevel(level) >= SimdLevel::kAvx512) {
    WideRow(WideRowJob{}, p, nullptr, count, &counts);
    return;
  }
  counts.pairsUsed = true;
  size_t i = 0;
  for (; i + 16 <= count; i += 16, p += 48) {
    if (SixteenEqualPixels(p)) {
      counts.pairs[p[0] | (p[1] << 8)] += 16;
      counts.third[0][p[2]] += 16;
      continue;
    }
    // One load per pixel; the last pixel's would reach past the block.
    for (int j = 0; j < 12; j += 4) {
      CountLoaded(Load32(p + 3 * j), 0, counts);
      CountLoaded(Load32(p + 3 * j + 3), 1, counts);
      CountLoaded(Load32(p + 3 * j + 6), 2, counts);
      CountLoaded(Load32(p + 3 * j + 9), 3, counts);
    }
    CountLoaded(Load32(p + 36), 0, counts);
    CountLoaded(Load32(p + 39), 1, counts);
    CountLoaded(Load32(p + 42), 2, counts);
    CountPixel(p + 45, 3, counts);
  }
  for (; i < count; ++i, p += 3) CountPixel(p, 0, counts);
}

void CountLevels3(const uint8_t* p, size_t count, uint32_t counts[3][256]) {
  for (size_t i = 0; i < count; ++i, p += 3) {
    ++counts[0][p[0]];
    ++counts[1][p[1]];
    ++counts[2][p[2]];
  }
}

LevelCounts* ThreadLevelCounts() {
  // Per thread, not per library object: scratch that holds nothing past a
  // call, made once per thread (and tried once when memory is short).
  thread_local std::unique_ptr<LevelCounts> counts;
  thread_local bool tried = false;
  if (!tried) {
    tried = true;
    counts.reset(new (std::nothrow) LevelCounts);
    if (counts) counts->Clear();
  }
  return counts.get();
}

}  // namespace lv
