#include "imaging/decode_pass.h"

#include <cstring>

namespace lv {
namespace {

// Counting into two tables per channel by pixel parity halves the chains of
// increments to the same counter that stall a single table on flat images.
struct Histograms {
  uint32_t t[2][3][256];
};

inline void Count(Histograms& h, int parity, uint8_t b, uint8_t g, uint8_t r) {
  ++h.t[parity][0][b];
  ++h.t[parity][1][g];
  ++h.t[parity][2][r];
}

void CountRow(Histograms& h, const uint8_t* row, int width) {
  int x = 0;
  for (; x + 1 < width; x += 2) {
    const uint8_t* p = row + x * 3;
    Count(h, 0, p[0], p[1], p[2]);
    Count(h, 1, p[3], p[4], p[5]);
  }
  if (x < width) {
    const uint8_t* p = row + x * 3;
    Count(h, 0, p[0], p[1], p[2]);
  }
}

// The flat-field division of one sample, as a reciprocal multiply.
inline uint8_t Divide(uint32_t sample, uint64_t meanTimesReciprocal) {
  const uint64_t v = (sample * meanTimesReciprocal) >> 32;
  return v >= 255 ? 255 : static_cast<uint8_t>(v);
}

}  // namespace

uint64_t Reciprocal(uint32_t r) { return (uint64_t{1} << 32) / r + 1; }

bool IsIdentityTable(const uint8_t* table) {
  for (int i = 0; i < 256; ++i) {
    if (table[i] != i) return false;
  }
  return true;
}

void RunDecodePass(const DecodePass& pass, uint32_t counts[3][256]) {
  const int w = pass.width;
  const int h = pass.height;
  const size_t rowBytes = static_cast<size_t>(w) * 3;
  const bool mirror = (pass.flipMode & 1) != 0;
  const bool reverseRows = (pass.flipMode & 2) == 0;
  const bool plain = !mirror && pass.flatReference == nullptr && pass.gamma[0] == nullptr &&
                     pass.gamma[1] == nullptr && pass.gamma[2] == nullptr;

  static thread_local Histograms hist;
  std::memset(&hist, 0, sizeof hist);

  uint8_t identity[256];
  for (int i = 0; i < 256; ++i) identity[i] = static_cast<uint8_t>(i);
  const uint8_t* g0 = pass.gamma[0] ? pass.gamma[0] : identity;
  const uint8_t* g1 = pass.gamma[1] ? pass.gamma[1] : identity;
  const uint8_t* g2 = pass.gamma[2] ? pass.gamma[2] : identity;

  // mean * Reciprocal(r) per channel and reference value, so the division
  // of a sample by its reference is one multiply.
  static thread_local uint64_t scale[3][256];
  if (pass.flatReference != nullptr) {
    for (int c = 0; c < 3; ++c) {
      for (uint32_t r = 1; r < 256; ++r) scale[c][r] = pass.flatMeans[c] * Reciprocal(r);
      // The working copy holds no 0 (its means computation raised zeros to
      // 1); should one appear, it divides like the 1 it stands for.
      scale[c][0] = scale[c][1];
    }
  }

  for (int y = 0; y < h; ++y) {
    const int sy = reverseRows ? h - 1 - y : y;
    const uint8_t* src = pass.source + static_cast<size_t>(sy) * rowBytes;
    uint8_t* dst = pass.destination + static_cast<size_t>(y) * rowBytes;
    if (plain) {
      std::memcpy(dst, src, rowBytes);
      CountRow(hist, dst, w);
      continue;
    }
    const uint8_t* ref =
        pass.flatReference ? pass.flatReference + static_cast<size_t>(sy) * rowBytes : nullptr;
    for (int x = 0; x < w; ++x) {
      const int sx = mirror ? w - 1 - x : x;
      const uint8_t* s = src + sx * 3;
      uint8_t b = g0[s[0]];
      uint8_t g = g1[s[1]];
      uint8_t r = g2[s[2]];
      if (ref != nullptr) {
        const uint8_t* f = ref + sx * 3;
        b = Divide(b, scale[0][f[0]]);
        g = Divide(g, scale[1][f[1]]);
        r = Divide(r, scale[2][f[2]]);
      }
      uint8_t* d = dst + x * 3;
      d[0] = b;
      d[1] = g;
      d[2] = r;
      Count(hist, x & 1, b, g, r);
    }
  }
  for (int c = 0; c < 3; ++c) {
    for (int v = 0; v < 256; ++v) counts[c][v] = hist.t[0][c][v] + hist.t[1][c][v];
  }
}

}  // namespace lv
