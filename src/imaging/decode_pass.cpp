#include "imaging/decode_pass.h"

#include <cstring>

namespace lv {
namespace {

// Counting into several tables per channel, by pixel position, breaks the
// chains of increments to one counter that stall a single table on the
// runs of equal values camera frames are full of.
constexpr int kParts = 4;

struct Histograms {
  uint32_t t[kParts][3][256];
};

// The flat-field division of one sample, as a reciprocal multiply.
inline uint8_t Divide(uint32_t sample, uint64_t meanTimesReciprocal) {
  const uint64_t v = (sample * meanTimesReciprocal) >> 32;
  return v >= 255 ? 255 : static_cast<uint8_t>(v);
}

struct Tables {
  const uint8_t* gamma[3];
  const uint64_t (*scale)[256];
};

// One pixel: gamma, division, store, count.
template <bool kGamma, bool kFlat>
inline void Pixel(const uint8_t* s, const uint8_t* f, uint8_t* d, const Tables& t,
                  uint32_t (&counts)[3][256]) {
  uint8_t v[3] = {s[0], s[1], s[2]};
  if constexpr (kGamma) {
    v[0] = t.gamma[0][v[0]];
    v[1] = t.gamma[1][v[1]];
    v[2] = t.gamma[2][v[2]];
  }
  if constexpr (kFlat) {
    v[0] = Divide(v[0], t.scale[0][f[0]]);
    v[1] = Divide(v[1], t.scale[1][f[1]]);
    v[2] = Divide(v[2], t.scale[2][f[2]]);
  }
  d[0] = v[0];
  d[1] = v[1];
  d[2] = v[2];
  ++counts[0][v[0]];
  ++counts[1][v[1]];
  ++counts[2][v[2]];
}

// One destination row from one source row; with kMirror the source is read
// from its last pixel back.
template <bool kGamma, bool kFlat, bool kMirror>
void Row(const uint8_t* src, const uint8_t* ref, uint8_t* dst, int w, const Tables& t,
         Histograms& h) {
  constexpr int step = kMirror ? -3 : 3;
  const uint8_t* s = kMirror ? src + (w - 1) * 3 : src;
  const uint8_t* f = kMirror && kFlat ? ref + (w - 1) * 3 : ref;
  int x = 0;
  for (; x + kParts <= w; x += kParts) {
    for (int k = 0; k < kParts; ++k) {
      Pixel<kGamma, kFlat>(s, f, dst, t, h.t[k]);
      s += step;
      if constexpr (kFlat) f += step;
      dst += 3;
    }
  }
  for (; x < w; ++x) {
    Pixel<kGamma, kFlat>(s, f, dst, t, h.t[0]);
    s += step;
    if constexpr (kFlat) f += step;
    dst += 3;
  }
}

// The plain case (identity tables, no flat field, no mirror) copies the row
// whole and counts what it copied.
void CopyRow(const uint8_t* src, const uint8_t* ref, uint8_t* dst, int w, const Tables& t,
             Histograms& h) {
  (void)ref;
  (void)t;
  std::memcpy(dst, src, static_cast<size_t>(w) * 3);
  const uint8_t* p = dst;
  int x = 0;
  for (; x + kParts <= w; x += kParts, p += 3 * kParts) {
    for (int k = 0; k < kParts; ++k) {
      ++h.t[k][0][p[3 * k]];
      ++h.t[k][1][p[3 * k + 1]];
      ++h.t[k][2][p[3 * k + 2]];
    }
  }
  for (; x < w; ++x, p += 3) {
    ++h.t[0][0][p[0]];
    ++h.t[0][1][p[1]];
    ++h.t[0][2][p[2]];
  }
}

using RowFunction = void (*)(const uint8_t*, const uint8_t*, uint8_t*, int, const Tables&,
                             Histograms&);

template <bool kGamma, bool kFlat>
RowFunction Pick(bool mirror) {
  return mirror ? &Row<kGamma, kFlat, true> : &Row<kGamma, kFlat, false>;
}

}  // namespace

uint64_t Reciprocal(uint32_t r) {
  return (uint64_t{1} << 32) / r + 1;
}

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
  const bool flat = pass.flatReference != nullptr;

  static thread_local Histograms hist;
  std::memset(&hist, 0, sizeof hist);

  uint8_t identity[256];
  for (int i = 0; i < 256; ++i) identity[i] = static_cast<uint8_t>(i);
  const bool gamma =
      pass.gamma[0] != nullptr || pass.gamma[1] != nullptr || pass.gamma[2] != nullptr;
  Tables tables{};
  for (int c = 0; c < 3; ++c) tables.gamma[c] = pass.gamma[c] ? pass.gamma[c] : identity;

  // mean * Reciprocal(r) per channel and reference value, so the division
  // of a sample by its reference is one multiply.
  static thread_local uint64_t scale[3][256];
  if (flat) {
    for (int c = 0; c < 3; ++c) {
      for (uint32_t r = 1; r < 256; ++r) scale[c][r] = pass.flatMeans[c] * Reciprocal(r);
      // The working copy holds no 0 (its means computation raised zeros to
      // 1); should one appear, it divides like the 1 it stands for.
      scale[c][0] = scale[c][1];
    }
    tables.scale = scale;
  }
  const RowFunction row = gamma    ? (flat ? Pick<true, true>(mirror) : Pick<true, false>(mirror))
                          : flat   ? Pick<false, true>(mirror)
                          : mirror ? &Row<false, false, true>
                                   : &CopyRow;

  for (int y = 0; y < h; ++y) {
    const size_t sy = static_cast<size_t>(reverseRows ? h - 1 - y : y);
    const uint8_t* src = pass.source + sy * rowBytes;
    const uint8_t* ref = flat ? pass.flatReference + sy * rowBytes : nullptr;
    uint8_t* dst = pass.destination + static_cast<size_t>(y) * rowBytes;
    row(src, ref, dst, w, tables, hist);
  }
  for (int c = 0; c < 3; ++c) {
    for (int v = 0; v < 256; ++v) {
      uint32_t sum = 0;
      for (int k = 0; k < kParts; ++k) sum += hist.t[k][c][v];
      counts[c][v] = sum;
    }
  }
}

}  // namespace lv
