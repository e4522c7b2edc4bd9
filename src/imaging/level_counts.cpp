#include "imaging/level_counts.h"

#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace lv {
namespace {

inline void CountPixel(const uint8_t* p, uint32_t (&part)[3][256]) {
  ++part[0][p[0]];
  ++part[1][p[1]];
  ++part[2][p[2]];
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
  std::memset(part, 0, sizeof part);
}

void LevelCounts::AddTo(uint32_t counts[3][256]) const {
  for (int c = 0; c < 3; ++c) {
    for (int v = 0; v < 256; ++v) {
      uint32_t sum = counts[c][v];
      for (int k = 0; k < kParts; ++k) sum += part[k][c][v];
      counts[c][v] = sum;
    }
  }
}

void CountLevels3(const uint8_t* p, size_t count, LevelCounts& counts) {
  size_t i = 0;
  for (; i + 16 <= count; i += 16, p += 48) {
    if (SixteenEqualPixels(p)) {
      counts.part[0][0][p[0]] += 16;
      counts.part[0][1][p[1]] += 16;
      counts.part[0][2][p[2]] += 16;
      continue;
    }
    for (int j = 0; j < 48; j += 12) {
      CountPixel(p + j, counts.part[0]);
      CountPixel(p + j + 3, counts.part[1]);
      CountPixel(p + j + 6, counts.part[2]);
      CountPixel(p + j + 9, counts.part[3]);
    }
  }
  for (; i < count; ++i, p += 3) CountPixel(p, counts.part[0]);
}

}  // namespace lv
