#include "imaging/decode_pass.h"

#include <cstring>

#include "imaging/level_counts.h"
#include "imaging/wide_rows.h"
#include "parallel/row_workers.h"

namespace lv {
namespace {

// Pixels per chunk handed to a worker: some ten microseconds of work on
// the wide path, more than waking a sleeping thread costs; a frame of fewer
// pixels is done by its caller alone.
constexpr int kChunkPixels = 49152;

int ChunkRows(int width) {
  return width >= kChunkPixels ? 1 : kChunkPixels / (width > 0 ? width : 1);
}

// The flat-field division of one sample, as a reciprocal multiply.
inline uint8_t Divide(uint32_t sample, uint64_t meanTimesReciprocal) {
  const uint64_t v = (sample * meanTimesReciprocal) >> 32;
  return v >= 255 ? 255 : static_cast<uint8_t>(v);
}

struct Tables {
  const uint8_t* map[3];
  const uint64_t (*scale)[256];
  WideRowJob wide;
};

// One pixel: table, division, store, and with kCount a count of what was
// stored.
template <bool kTable, bool kFlat, bool kCount>
inline void Pixel(const uint8_t* s, const uint8_t* f, uint8_t* d, const Tables& t,
                  LevelCounts* counts, int part) {
  uint8_t v[3] = {s[0], s[1], s[2]};
  if constexpr (kTable) {
    v[0] = t.map[0][v[0]];
    v[1] = t.map[1][v[1]];
    v[2] = t.map[2][v[2]];
  }
  if constexpr (kFlat) {
    v[0] = Divide(v[0], t.scale[0][f[0]]);
    v[1] = Divide(v[1], t.scale[1][f[1]]);
    v[2] = Divide(v[2], t.scale[2][f[2]]);
  }
  d[0] = v[0];
  d[1] = v[1];
  d[2] = v[2];
  if constexpr (kCount) counts->Add(v[0], v[1], v[2], part);
}

// One destination row through tables and division, with kCount counted as
// it is written; with kMirror the source is read from its last pixel back.
template <bool kTable, bool kFlat, bool kMirror, bool kCount>
void ProcessedRow(const uint8_t* src, const uint8_t* ref, uint8_t* dst, int w, const Tables& tables,
                  LevelCounts* h) {
  // A copy the stores cannot reach: through the caller's the table pointers
  // would be loaded again after every store.
  const Tables t = tables;
  constexpr int step = kMirror ? -3 : 3;
  constexpr int parts = LevelCounts::kParts;
  const uint8_t* s = kMirror ? src + (w - 1) * 3 : src;
  const uint8_t* f = kMirror && kFlat ? ref + (w - 1) * 3 : ref;
  if constexpr (kCount) h->pairsUsed = true;
  int x = 0;
  for (; x + parts <= w; x += parts) {
    for (int k = 0; k < parts; ++k) {
      Pixel<kTable, kFlat, kCount>(s, f, dst, t, h, k);
      s += step;
      if constexpr (kFlat) f += step;
      dst += 3;
    }
  }
  for (; x < w; ++x) {
    Pixel<kTable, kFlat, kCount>(s, f, dst, t, h, 0);
    s += step;
    if constexpr (kFlat) f += step;
    dst += 3;
  }
}

// A row through the tables, nothing counted. Four pixels per step: the
// lookups of one pixel do not wait for the stores of the one before.
template <bool kMirror>
void MappedRow(const uint8_t* src, uint8_t* dst, int w, const Tables& t) {
  const uint8_t* t0 = t.map[0];
  const uint8_t* t1 = t.map[1];
  const uint8_t* t2 = t.map[2];
  constexpr int step = kMirror ? -3 : 3;
  const uint8_t* s = kMirror ? src + (w - 1) * 3 : src;
  int x = 0;
  for (; x + 4 <= w; x += 4, s += 4 * step, dst += 12) {
    uint8_t v[12];
    for (int k = 0; k < 4; ++k) {
      const uint8_t* p = s + k * step;
      v[3 * k] = t0[p[0]];
      v[3 * k + 1] = t1[p[1]];
      v[3 * k + 2] = t2[p[2]];
    }
    std::memcpy(dst, v, sizeof v);
  }
  for (; x < w; ++x, s += step, dst += 3) {
    dst[0] = t0[s[0]];
    dst[1] = t1[s[1]];
    dst[2] = t2[s[2]];
  }
}

using RowFunction = void (*)(const uint8_t* src, const uint8_t* ref, uint8_t* dst, int w,
                             const Tables& t, LevelCounts* h);

template <bool kTable, bool kFlat, bool kCount>
RowFunction PickProcessed(bool mirror) {
  return mirror ? &ProcessedRow<kTable, kFlat, true, kCount>
                : &ProcessedRow<kTable, kFlat, false, kCount>;
}

template <bool kCount>
RowFunction PickProcessed(bool mapped, bool flat, bool mirror) {
  return mapped ? (flat ? PickProcessed<true, true, kCount>(mirror)
                        : PickProcessed<true, false, kCount>(mirror))
         : flat ? PickProcessed<false, true, kCount>(mirror)
                : PickProcessed<false, false, kCount>(mirror);
}

// Rows that write their source, through the tables or (identity, no
// mirror) as a copy, and with kCount count it first, while it is in cache.
template <int kWrite, bool kCount>  // kWrite: 0 copy, 1 tables, 2 tables mirrored
void SourceRow(const uint8_t* src, const uint8_t*, uint8_t* dst, int w, const Tables& t,
               LevelCounts* h) {
  if constexpr (kCount) CountLevels3(src, static_cast<size_t>(w), *h);
  if constexpr (kWrite == 0) {
    std::memcpy(dst, src, static_cast<size_t>(w) * 3);
  } else {
    MappedRow<kWrite == 2>(src, dst, w, t);
  }
}

template <bool kCount>
RowFunction PickSource(int write) {
  return write == 0   ? &SourceRow<0, kCount>
         : write == 1 ? &SourceRow<1, kCount>
                      : &SourceRow<2, kCount>;
}

// A row on the wide path: tables, mirror and count in one pass.
template <bool kCount>
void WideDecodeRow(const uint8_t* src, const uint8_t*, uint8_t* dst, int w, const Tables& t,
                   LevelCounts* h) {
  WideRow(t.wide, src, dst, static_cast<size_t>(w), kCount ? h : nullptr);
}

const uint8_t kIdentity[256] = {
#define LV_ROW(n) (n), (n) + 1, (n) + 2, (n) + 3, (n) + 4, (n) + 5, (n) + 6, (n) + 7
#define LV_ROWS(n) LV_ROW(n), LV_ROW((n) + 8), LV_ROW((n) + 16), LV_ROW((n) + 24)
    LV_ROWS(0),   LV_ROWS(32),  LV_ROWS(64),  LV_ROWS(96),
    LV_ROWS(128), LV_ROWS(160), LV_ROWS(192), LV_ROWS(224),
#undef LV_ROWS
#undef LV_ROW
};

// Where a job counts: one LevelCounts per worker that may take part, and
// for each whether it is known to hold only zeros. Without a workspace
// there are none: the caller's thread writes the rows alone and counts the
// frame afterwards, plainly.
struct Counting {
  LevelCounts* partials = nullptr;
  bool* clean = nullptr;
  DecodeWorkspace* workspace = nullptr;
  RowWorkers* workers = nullptr;  // null: the caller alone

  Counting(DecodeWorkspace* w, RowWorkers* pool) : workspace(w) {
    if (w == nullptr) return;
    partials = w->counts;
    clean = w->clean;
    if (pool != nullptr && pool->Count() > 1) workers = pool;
  }
};

// Runs rows(own, begin, end) over [0, rows), shared with the workers, each
// worker counting into its own LevelCounts when `counted`; then sets
// `counts` to the sum of what was counted.
template <typename Rows>
void CountedJob(int rows, int width, Counting& c, bool counted, uint32_t counts[3][256],
                Rows& work) {
  std::memset(counts, 0, sizeof(uint32_t) * 3 * 256);
  bool used[RowWorkers::kMaxWorkers] = {};
  auto job = [&](int worker, int begin, int end) {
    LevelCounts* own = c.partials != nullptr ? &c.partials[worker] : nullptr;
    if (counted && !used[worker]) {
      used[worker] = true;
      if (!c.clean[worker]) own->Clear();
      c.clean[worker] = false;
    }
    work(own, begin, end);
  };
  if (c.workers != nullptr) {
    c.workers->Run(rows, ChunkRows(width), job);
  } else {
    job(0, 0, rows);
  }
  if (!counted) return;
  int pairTables = 0;
  for (int k = 0; k < RowWorkers::kMaxWorkers; ++k) {
    if (used[k] && c.partials[k].pairsUsed) ++pairTables;
  }
  if (pairTables > 1) {
    // Every pair table is read in full and zeroed: share that too.
    uint32_t(*reduced)[3][256] = c.workspace->reduced;
    auto reduce = [&](int, int begin, int end) {
      for (int k = begin; k < end; ++k) {
        if (!used[k]) continue;
        std::memset(reduced[k], 0, sizeof reduced[k]);
        c.partials[k].MoveTo(reduced[k]);
      }
    };
    c.workers->Run(RowWorkers::kMaxWorkers, 1, reduce);
    for (int k = 0; k < RowWorkers::kMaxWorkers; ++k) {
      if (!used[k]) continue;
      for (int ch = 0; ch < 3; ++ch) {
        for (int v = 0; v < 256; ++v) counts[ch][v] += reduced[k][ch][v];
      }
    }
  } else {
    for (int k = 0; k < RowWorkers::kMaxWorkers; ++k) {
      if (used[k]) c.partials[k].MoveTo(counts);
    }
  }
  for (int k = 0; k < RowWorkers::kMaxWorkers; ++k) {
    if (used[k]) c.clean[k] = true;
  }
}

// Runs `row` over every destination row.
void RunRows(const DecodePass& pass, RowFunction row, const Tables& tables, bool counted,
             uint32_t counts[3][256], Counting& c) {
  const int w = pass.width;
  const int h = pass.height;
  const size_t rowBytes = static_cast<size_t>(w) * 3;
  const bool reverseRows = (pass.flipMode & 2) == 0;
  auto work = [&](LevelCounts* own, int begin, int end) {
    for (int y = begin; y < end; ++y) {
      const size_t sy = static_cast<size_t>(reverseRows ? h - 1 - y : y);
      const uint8_t* ref = pass.flatReference ? pass.flatReference + sy * rowBytes : nullptr;
      row(pass.source + sy * rowBytes, ref, pass.destination + static_cast<size_t>(y) * rowBytes, w,
          tables, own);
    }
  };
  CountedJob(h, w, c, counted, counts, work);
}

}  // namespace

uint64_t Reciprocal(uint32_t r) {
  return (uint64_t{1} << 32) / r + 1;
}

bool IsIdentityTable(const uint8_t* table) {
  return std::memcmp(table, kIdentity, 256) == 0;
}

void MapLevelCounts(const uint32_t in[3][256], const uint8_t* const table[3],
                    uint32_t out[3][256]) {
  for (int c = 0; c < 3; ++c) {
    if (table[c] == nullptr) {
      std::memcpy(out[c], in[c], sizeof(uint32_t) * 256);
      continue;
    }
    std::memset(out[c], 0, sizeof(uint32_t) * 256);
    for (int v = 0; v < 256; ++v) out[c][table[c][v]] += in[c][v];
  }
}

void RunDecodePass(const DecodePass& pass, uint32_t counts[3][256], DecodeWorkspace* workspace,
                   RowWorkers* workers) {
  const bool mirror = (pass.flipMode & 1) != 0;
  const bool flat = pass.flatReference != nullptr;
  const bool mapped =
      pass.table[0] != nullptr || pass.table[1] != nullptr || pass.table[2] != nullptr;
  Tables tables{};
  for (int c = 0; c < 3; ++c) tables.map[c] = pass.table[c] ? pass.table[c] : kIdentity;

  uint64_t localScale[3][256];
  if (flat) {
    // mean * Reciprocal(r) per channel and reference value, so the division
    // of a sample by its reference is one multiply.
    uint64_t(*scale)[256] = workspace != nullptr ? workspace->scale : localScale;
    for (int c = 0; c < 3; ++c) {
      for (uint32_t r = 1; r < 256; ++r) scale[c][r] = pass.flatMeans[c] * Reciprocal(r);
      // The working copy holds no 0 (its means computation raised zeros to
      // 1); should one appear, it divides like the 1 it stands for.
      scale[c][0] = scale[c][1];
    }
    tables.scale = scale;
  }

  const int write = !mapped && !mirror ? 0 : (mirror ? 2 : 1);
  const bool writtenCounts = flat || pass.count == DecodePass::Count::kWritten;
  const bool counted = pass.count != DecodePass::Count::kNothing;
  Counting c(workspace, workers);
  const bool countInRows = counted && c.partials != nullptr;
  RowFunction row = nullptr;
  if (!flat && SupportedSimdLevel(pass.level) >= SimdLevel::kAvx512) {
    if (mapped) {
      for (int k = 0; k < 3; ++k) tables.wide.table[k] = tables.map[k];
    }
    tables.wide.mirror = mirror;
    tables.wide.countWritten = writtenCounts;
    row = countInRows ? &WideDecodeRow<true> : &WideDecodeRow<false>;
  } else if (writtenCounts) {
    row = countInRows ? PickProcessed<true>(mapped, flat, mirror)
                      : PickProcessed<false>(mapped, flat, mirror);
    // Without tables, division or mirror what is written is the source.
    if (!flat && !mapped && !mirror) row = countInRows ? PickSource<true>(0) : PickSource<false>(0);
  } else {
    row = countInRows ? PickSource<true>(write) : PickSource<false>(write);
  }
  RunRows(pass, row, tables, countInRows, counts, c);
  if (counted && !countInRows) {
    const uint8_t* frame = writtenCounts ? pass.destination : pass.source;
    CountLevels3(frame, static_cast<size_t>(pass.width) * static_cast<size_t>(pass.height), counts);
  }
}

void CountFrameLevels(const uint8_t* pixels, int width, int height, uint32_t counts[3][256],
                      DecodeWorkspace* workspace, RowWorkers* workers, SimdLevel level) {
  std::memset(counts, 0, sizeof(uint32_t) * 3 * 256);
  if (pixels == nullptr || width <= 0 || height <= 0) return;
  Counting c(workspace, workers);
  const size_t rowBytes = static_cast<size_t>(width) * 3;
  if (c.partials == nullptr) {
    CountLevels3(pixels, static_cast<size_t>(width) * static_cast<size_t>(height), counts);
    return;
  }
  auto work = [&](LevelCounts* own, int begin, int end) {
    CountLevels3(pixels + static_cast<size_t>(begin) * rowBytes,
                 static_cast<size_t>(end - begin) * static_cast<size_t>(width), *own, level);
  };
  CountedJob(height, width, c, true, counts, work);
}

}  // namespace lv
