// The decode's pixel rows on the AVX-512 path: a stretch of three-channel
// 8-bit pixels counted and, on the way, written through per-channel tables,
// in order or mirrored, in one pass.
//
// Counting is what bounds a plain pass: each counted sample costs a
// read-modify-write of a counter, and the processor retires about one of
// those per cycle, three times the cost of moving the pixel. Here 64 pixels
// are counted at once. Their samples are split into one 64-lane vector per
// channel; the samples of one channel in a block of a camera picture lie
// within a few levels of each other, so each lane becomes the offset of
// its sample from a base level near the block's first sample, a one-hot
// bit of that offset (eight offsets per byte), and an 8 x 8 bit transpose
// per 64-bit lane and a byte permute turn the one-hot bits of each offset
// into one 64-bit mask whose population count is that level's count. A
// window of 32 levels costs 16 vector instructions per channel and block,
// added to the channel's counts with two vector additions. A channel whose
// block spreads wider than the window (a steep ramp, an edge) is counted
// through a window of 32 or 64 levels from its lowest sample when that
// holds it all; else what the first window leaves goes through a 64-level
// window from its own lowest sample, and only what is left after that is
// counted sample by sample. The counts are exact whatever the picture;
// only their cost depends on it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "imaging/level_counts.h"

namespace lv {

struct WideRowJob {
  // All three tables, or none: the samples are written as they are.
  const uint8_t* table[3] = {nullptr, nullptr, nullptr};
  // Writes the pixels in reverse order.
  bool mirror = false;
  // Counts the samples written (through the tables) instead of the source.
  bool countWritten = false;
};

// Counts `pixels` pixels of three bytes at `source` into `counts` (when not
// null) and writes them to `destination` (when not null; it must not
// overlap the source) as `job` says. Reads and writes no byte outside the
// pixels. Only for processors of SimdLevel::kAvx512.
void WideRow(const WideRowJob& job, const uint8_t* source, uint8_t* destination, size_t pixels,
             LevelCounts* counts);

}  // namespace lv
