// The decode's pixel work in one pass over a three-channel 8-bit frame:
// each sample through its channel's table (the gamma curve, or the gamma
// curve and the stretch made into one table), the flat-field division and
// the flip, counting a histogram on the way. Every sample is what the steps
// one after another would give: table, then flat field, then flip; the
// histograms do not depend on where a sample lands.
#pragma once

#include <cstdint>

#include "cpu/simd.h"
#include "imaging/level_counts.h"
#include "parallel/row_workers.h"

namespace lv {

struct DecodePass {
  const uint8_t* source = nullptr;  // width * height * 3 bytes, packed rows
  uint8_t* destination = nullptr;   // the same size; must not overlap source
  int width = 0;
  int height = 0;
  // Per-channel tables; null for a channel whose table is the identity.
  const uint8_t* table[3] = {nullptr, nullptr, nullptr};
  // The flat-field working copy (same geometry) and its means, or null.
  const uint8_t* flatReference = nullptr;
  uint16_t flatMeans[3] = {0, 0, 0};
  // Bit 0 mirrors every row; bit 1 clear reverses the row order.
  int flipMode = 0;
  // What the counts describe: nothing, the samples written, or the source
  // samples as they are (without a flat-field reference only: a table maps
  // each level on its own, so the written histogram follows from the
  // source's by MapLevelCounts).
  enum class Count { kNothing, kWritten, kSource };
  Count count = Count::kWritten;
  // The widest path the pass may take; every level gives the same bytes
  // and counts.
  SimdLevel level = BestSimdLevel();
};

// What the passes keep between frames: one LevelCounts for each worker, the
// workers' summed counts and the flat-field division's scale table, some
// 4 MB (of which a frame touches what its workers use), too much for a
// stack and too much to allocate per frame. Whoever decodes owns one and
// hands it to every pass; two passes never use the same one at once.
struct DecodeWorkspace {
  LevelCounts counts[RowWorkers::kMaxWorkers];
  // Whether counts[k] holds only zeros: made without clearing, a
  // workspace clears a worker's counts when that worker first counts, and
  // every pass leaves the counts it used cleared.
  bool clean[RowWorkers::kMaxWorkers] = {};
  uint32_t reduced[RowWorkers::kMaxWorkers][3][256];
  uint64_t scale[3][256];
};
// Runs the pass; counts[c][v] receives how often channel c has level v
// (written as zeros when the pass counts nothing). With `workers` the rows
// are shared between them; the bytes and counts are the same for any
// count. Without a workspace (both may be null) the caller's thread does
// all the rows and counts plainly, more slowly.
void RunDecodePass(const DecodePass& pass, uint32_t counts[3][256],
                   DecodeWorkspace* workspace = nullptr, RowWorkers* workers = nullptr);

// The level counts of a frame, rows shared with `workers` as above.
void CountFrameLevels(const uint8_t* pixels, int width, int height, uint32_t counts[3][256],
                      DecodeWorkspace* workspace = nullptr, RowWorkers* workers = nullptr,
                      SimdLevel level = BestSimdLevel());

// The counts of the levels the tables make: out[c][table[c][v]] gets
// in[c][v] (a null table keeps the counts). `in` and `out` may not be the
// same.
void MapLevelCounts(const uint32_t in[3][256], const uint8_t* const table[3], uint32_t out[3][256]);

// Whether the 256-entry table maps every value to itself.
bool IsIdentityTable(const uint8_t* table);

// floor(n / r) for 0 <= n <= 65535 and 1 <= r <= 255 as a multiply and a
// shift: (n * Reciprocal(r)) >> 32.
uint64_t Reciprocal(uint32_t r);

}  // namespace lv
