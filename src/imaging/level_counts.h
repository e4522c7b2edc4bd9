// Counting the levels of three-channel 8-bit pixels, the inner loop of every
// histogram the library makes.
#pragma once

#include <cstddef>
#include <cstdint>

namespace lv {

// Partial counts: pixel k of each group of four goes to part k, so that
// neighbouring pixels of the same level (camera frames are full of them)
// do not make every increment wait for the one before to the same counter.
struct LevelCounts {
  static constexpr int kParts = 4;
  uint32_t part[kParts][3][256];

  void Clear();
  // counts[c][v] += the partial counts of channel c, level v.
  void AddTo(uint32_t counts[3][256]) const;
};

// Adds the levels of `pixels` pixels (3 bytes each: channels 0, 1, 2) to
// `counts`. Runs of identical pixels, as in flat or clipped parts of a
// picture, are recognised 16 pixels at a time and counted with one addition
// per channel.
void CountLevels3(const uint8_t* pixels, size_t count, LevelCounts& counts);

}  // namespace lv
