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
// block spreads wider than that window (a steep ramp, an edge) is counted
// from its lowest samples instead: a ramp through one window of 32 levels
// per half of the block, from that half's lowest sample (the population
// counts of 32-bit halves of the gathered masks keep the halves apart, so
// this costs what one window does); anything else through windows of 32
// or 64 levels from the lowest sample not yet counted, three at most, and
// what they leave one by one. The counts are exact whatever the picture;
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
