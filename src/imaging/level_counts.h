// Counting the levels of three-channel 8-bit pixels, the inner loop of every
// histogram the library makes.
//
// A counted sample costs a store, and a store per sample is what bounds a
// plain count: the processor commits about one store to scattered addresses
// per cycle. The first two samples of a pixel are therefore counted as one
// pair, in a table of every pair of levels, and the third on its own: two
// stores per pixel instead of three. The channels' own counts are the sums
// of the pair table's rows and columns, formed once per frame. Neighbouring
// pixels of a picture have similar first two samples, so the pairs a stretch
// of pixels touches stay within a small part of the table.
#pragma once

#include <cstddef>
#include <cstdint>

#include "cpu/simd.h"

namespace lv {

// One thread's counts, some 270 KB: never on a stack.
struct LevelCounts {
  static constexpr int kParts = 4;
  // The second halves' windows of steep blocks (wide_rows.h): in the same
  // table as the first halves' they would overlap them by a few levels, and
  // the adds of one would wait for the other's stores to leave the core.
  // First, not beside the other windows: there it slowed the plain counts
  // of a smooth picture by some 5 %, though nothing reads it on their way.
  uint32_t halfWindow[3][256];
  // pairs[v1 * 256 + v0] counts pixels whose channel 0 is v0 and channel 1
  // is v1 (the two bytes as one little-endian 16-bit index).
  uint32_t pairs[256 * 256];
  // Channel 2; pixel k of each group of four goes to part k, so that runs
  // of one level do not make every increment wait for the one before.
  uint32_t third[kParts][256];
  // The wide path's own (wide_rows.h): per-channel counts added a window
  // of levels at a time, and the samples of blocks too spread for a window,
  // in two parts as above.
  uint32_t window[3][256];
  uint32_t single[3][2][256];
  // Whether the pair table may hold a count: the wide path leaves it alone,
  // and MoveTo passes over its 256 KB only when something used it.
  bool pairsUsed;
  // How many more segments of a wide count go to the pair table: pictures
  // of noise count faster there (wide_rows_avx512.cpp).
  int pairSegments;

  void Clear();
  // counts[c][v] += the counts of channel c, level v; leaves these counts
  // cleared, read and zeroed in one pass.
  void MoveTo(uint32_t counts[3][256]);

  void Add(uint8_t v0, uint8_t v1, uint8_t v2, int part) {
    ++pairs[v0 | (v1 << 8)];
    ++third[part][v2];
  }
};

// Adds the levels of `count` pixels (3 bytes each: channels 0, 1, 2) to
// `counts`, on the widest path `level` allows. On the pair path runs of
// identical pixels, as in flat or clipped parts of a picture, are
// recognised 16 pixels at a time and counted with one addition per table.
// Reads no byte outside the pixels.
void CountLevels3(const uint8_t* pixels, size_t count, LevelCounts& counts,
                  SimdLevel level = BestSimdLevel());

// The same count straight into per-channel counters, for when no
// LevelCounts is at hand.
void CountLevels3(const uint8_t* pixels, size_t count, uint32_t counts[3][256]);

// The calling thread's own LevelCounts, cleared, made at its first call and
// kept; null when it cannot be made.
LevelCounts* ThreadLevelCounts();

}  // namespace lv
