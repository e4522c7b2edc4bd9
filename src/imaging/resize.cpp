// Bilinear resize.
//
// Each destination sample blends four source samples: the one at the
// truncated source position (a), the next pixel (b), the pixel below (c) and
// the one beside that (d). In the last three destination rows the
// neighbours are taken before and above instead. Neighbours are plain
// offsets in the packed source array, so the "next pixel" of a row's last
// pixel is the first pixel of the following row; only a neighbour that would
// fall outside the array is replaced by the nearest source sample (its row
// and column clamped to the image).
//
// Ratios, fractions and the blend are single precision, and the blend is
// always evaluated as ((A + B) + C) + D with A = (Sa * (1 - ty)) * (1 - tx)
// and so on; the result is truncated toward zero.
#include "imaging/resize.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "imaging/resize_plan.h"
#include "parallel/row_workers.h"

namespace lv {
namespace resize_detail {
namespace {

template <typename T>
T LoadSample(const uint8_t* samples, ptrdiff_t index) {
  if constexpr (sizeof(T) == 1) {
    return samples[index];
  } else {
    T value;
    std::memcpy(&value, samples + index * static_cast<ptrdiff_t>(sizeof(T)), sizeof(T));
    return value;
  }
}

template <typename T>
void StoreSample(uint8_t* samples, ptrdiff_t index, T value) {
  if constexpr (sizeof(T) == 1) {
    samples[index] = value;
  } else {
    std::memcpy(samples + index * static_cast<ptrdiff_t>(sizeof(T)), &value, sizeof(T));
  }
}

float Blend(float sa, float sb, float sc, float sd, float wy0, float wy1, float wx0, float wx1) {
  float value = sa * wy0 * wx0;
  value = value + sb * wy0 * wx1;
  value = value + sc * wy1 * wx0;
  value = value + sd * wy1 * wx1;
  return value;
}

Geometry MakeGeometry(const ImageRef& source, const ImageRef& destination) {
  Geometry g;
  g.sourceWidth = source.Width();
  g.sourceHeight = source.Height();
  g.targetWidth = destination.Width();
  g.targetHeight = destination.Height();
  g.channels = destination.Channels();
  g.ratioY = static_cast<float>(g.sourceHeight) / static_cast<float>(g.targetHeight);
  g.ratioX = static_cast<float>(g.sourceWidth) / static_cast<float>(g.targetWidth);
  g.sourceSamples =
      static_cast<ptrdiff_t>(g.sourceWidth) * g.sourceHeight * static_cast<ptrdiff_t>(g.channels);
  return g;
}

// Integer part and fraction of position * ratio, both single precision.
void SplitPosition(int position, float ratio, int* whole, float* fraction) {
  const float exact = static_cast<float>(position) * ratio;
  *whole = static_cast<int>(exact);
  *fraction = exact - static_cast<float>(*whole);
}

Row MakeRow(const Geometry& g, int y) {
  Row row;
  float ty;
  SplitPosition(y, g.ratioY, &row.sourceRow, &ty);
  row.weightTop = 1.0f - ty;
  row.weightBottom = ty;
  row.lastRows = y >= g.targetHeight - 3;
  const ptrdiff_t pixelStep = g.channels;
  const ptrdiff_t rowStep = static_cast<ptrdiff_t>(g.sourceWidth) * g.channels;
  row.a = row.sourceRow * rowStep;
  row.b = row.a + (row.lastRows ? -pixelStep : pixelStep);
  const int neighbourRow = row.sourceRow + (row.lastRows ? -1 : 1);
  // A neighbour row outside the image is the row itself (nearest sample).
  row.c = (neighbourRow >= 0 && neighbourRow < g.sourceHeight)
              ? row.a + (row.lastRows ? -rowStep : rowStep)
              : row.a;
  row.d = row.c + (row.lastRows ? -pixelStep : pixelStep);
  return row;
}

// Pixel index of the neighbour (rowStep, columnStep) away from source pixel
// (column, row): the plain array offset while it stays inside the array,
// else the nearest pixel of the image.
ptrdiff_t Neighbour(const Geometry& g, int column, int row, int rowStep, int columnStep) {
  const ptrdiff_t width = g.sourceWidth;
  const ptrdiff_t plain = (row + rowStep) * width + column + columnStep;
  if (plain >= 0 && plain < width * g.sourceHeight) return plain;
  const int r = std::clamp(row + rowStep, 0, g.sourceHeight - 1);
  const int c = std::clamp(column + columnStep, 0, g.sourceWidth - 1);
  return r * width + c;
}

// One destination sample by the edge rule, for any column.
template <typename T>
T EdgeSample(const Geometry& g, const Row& row, const uint8_t* source, int sourceColumn, int k,
             float wx0, float wx1) {
  const int step = row.lastRows ? -1 : 1;
  const ptrdiff_t channels = g.channels;
  const ptrdiff_t a = (static_cast<ptrdiff_t>(row.sourceRow) * g.sourceWidth + sourceColumn);
  const ptrdiff_t b = Neighbour(g, sourceColumn, row.sourceRow, 0, step);
  const ptrdiff_t c = Neighbour(g, sourceColumn, row.sourceRow, step, 0);
  const ptrdiff_t d = Neighbour(g, sourceColumn, row.sourceRow, step, step);
  const float value = Blend(static_cast<float>(LoadSample<T>(source, a * channels + k)),
                            static_cast<float>(LoadSample<T>(source, b * channels + k)),
                            static_cast<float>(LoadSample<T>(source, c * channels + k)),
                            static_cast<float>(LoadSample<T>(source, d * channels + k)),
                            row.weightTop, row.weightBottom, wx0, wx1);
  return static_cast<T>(static_cast<int>(value));
}

// Interior samples [begin, end) of a row through the row offsets.
template <typename T>
void InteriorSamples(const Columns& columns, const Row& row, const uint8_t* source, uint8_t* target,
                     int begin, int end) {
  const int32_t* offset = columns.sourceOffset.data();
  const float* wx0 = columns.weightLeft.data();
  const float* wx1 = columns.weightRight.data();
  for (int j = begin; j < end; ++j) {
    const ptrdiff_t o = offset[j];
    const float value = Blend(static_cast<float>(LoadSample<T>(source, row.a + o)),
                              static_cast<float>(LoadSample<T>(source, row.b + o)),
                              static_cast<float>(LoadSample<T>(source, row.c + o)),
                              static_cast<float>(LoadSample<T>(source, row.d + o)), row.weightTop,
                              row.weightBottom, wx0[j], wx1[j]);
    StoreSample<T>(target, j, static_cast<T>(static_cast<int>(value)));
  }
}

template <typename T>
void EdgeColumns(const Geometry& g, const Columns& columns, const Row& row, const uint8_t* source,
                 uint8_t* target, int xBegin, int xEnd) {
  for (int x = xBegin; x < xEnd; ++x) {
    for (int k = 0; k < g.channels; ++k) {
      const int j = x * g.channels + k;
      StoreSample<T>(target, j,
                     EdgeSample<T>(g, row, source, columns.sourceColumn[x], k,
                                   columns.weightLeft[j], columns.weightRight[j]));
    }
  }
}

void BuildColumns(const Geometry& g, Columns* columns) {
  const int samples = g.targetWidth * g.channels;
  columns->sourceColumn.resize(g.targetWidth);
  columns->sourceOffset.resize(samples);
  columns->weightLeft.resize(samples);
  columns->weightRight.resize(samples);
  columns->interiorBegin = g.targetWidth;
  columns->interiorEnd = g.targetWidth;
  bool seenInterior = false;
  for (int x = 0; x < g.targetWidth; ++x) {
    int ix;
    float tx;
    SplitPosition(x, g.ratioX, &ix, &tx);
    columns->sourceColumn[x] = ix;
    const bool interior = ix >= 1 && ix <= g.sourceWidth - 2;
    if (interior && !seenInterior) {
      columns->interiorBegin = x;
      seenInterior = true;
    }
    // Source columns never decrease, so the interior is one run.
    if (!interior && seenInterior && columns->interiorEnd == g.targetWidth) {
      columns->interiorEnd = x;
    }
    for (int k = 0; k < g.channels; ++k) {
      const int j = x * g.channels + k;
      columns->sourceOffset[j] = ix * g.channels + k;
      columns->weightLeft[j] = 1.0f - tx;
      columns->weightRight[j] = tx;
    }
  }
  const int blocks = samples / kBlockSamples;
  columns->blockBase.resize(blocks);
  columns->blockFits.resize(blocks);
  columns->blockShuffle.resize(static_cast<size_t>(blocks) * kBlockShuffleBytes);
  for (int block = 0; block < blocks; ++block) {
    const int first = block * kBlockSamples;
    const int base = columns->sourceColumn[first / g.channels] * g.channels;
    bool fits = true;
    for (int i = 0; i < kBlockSamples; ++i) {
      if (columns->sourceOffset[first + i] - base > 15) fits = false;
    }
    columns->blockBase[block] = base;
    columns->blockFits[block] = fits ? 1 : 0;
    uint8_t* shuffle = &columns->blockShuffle[static_cast<size_t>(block) * kBlockShuffleBytes];
    for (int i = 0; i < kBlockSamples; ++i) {
      const int relative = fits ? columns->sourceOffset[first + i] - base : 0;
      // Sample i goes to half i / 8, 128-bit lane (i % 8) / 4, 32-bit lane i % 4.
      uint8_t* lane = shuffle + (i / 8) * 32 + ((i % 8) / 4) * 16 + (i % 4) * 4;
      lane[0] = static_cast<uint8_t>(relative);
      lane[1] = lane[2] = lane[3] = 0x80;  // shuffle index with the top bit: zero
    }
  }
}

// Columns of a thread, kept between calls so that a resize per frame does
// not allocate once the largest size has been seen. Per thread, not per
// library object: they hold nothing past a call.
Columns* ThreadColumns() {
  thread_local Columns columns;
  return &columns;
}

// Destination rows [rowBegin, rowEnd).
template <typename T>
void ResizeRows(const Geometry& g, const Columns& columns, const uint8_t* source, uint8_t* target,
                SimdLevel level, int rowBegin, int rowEnd) {
  const int samples = g.targetWidth * g.channels;
  const int interiorBegin = columns.interiorBegin * g.channels;
  const int interiorEnd = columns.interiorEnd * g.channels;
  for (int y = rowBegin; y < rowEnd; ++y) {
    const Row row = MakeRow(g, y);
    uint8_t* out = target + static_cast<ptrdiff_t>(y) * samples * static_cast<ptrdiff_t>(sizeof(T));
    EdgeColumns<T>(g, columns, row, source, out, 0, columns.interiorBegin);
    int doneBegin = interiorBegin;
    int doneEnd = interiorBegin;
    if constexpr (sizeof(T) == 1) {
      if (level >= SimdLevel::kAvx2) {
        ResizeInteriorAvx2(g, columns, row, source, out, interiorBegin, interiorEnd, &doneBegin,
                           &doneEnd);
      }
    }
    InteriorSamples<T>(columns, row, source, out, interiorBegin, doneBegin);
    InteriorSamples<T>(columns, row, source, out, doneEnd, interiorEnd);
    EdgeColumns<T>(g, columns, row, source, out, columns.interiorEnd, g.targetWidth);
  }
}

// Without tables (they could not be allocated): every sample by the edge
// rule, which gives the same values for interior columns.
template <typename T>
void ResizeWithoutTables(const Geometry& g, const uint8_t* source, uint8_t* target) {
  ptrdiff_t j = 0;
  for (int y = 0; y < g.targetHeight; ++y) {
    const Row row = MakeRow(g, y);
    for (int x = 0; x < g.targetWidth; ++x) {
      int ix;
      float tx;
      SplitPosition(x, g.ratioX, &ix, &tx);
      for (int k = 0; k < g.channels; ++k) {
        StoreSample<T>(target, j++, EdgeSample<T>(g, row, source, ix, k, 1.0f - tx, tx));
      }
    }
  }
}

}  // namespace
}  // namespace resize_detail

void ResizeBilinear(const ImageRef& source, const ImageRef& destination) {
  ResizeBilinear(source, destination, BestSimdLevel());
}

void ResizeBilinear(const ImageRef& source, const ImageRef& destination, SimdLevel level,
                    RowWorkers* workers) {
  using namespace resize_detail;
  if (!source || !destination) return;
  if (source.Width() <= 0 || source.Height() <= 0 || destination.Width() <= 0 ||
      destination.Height() <= 0 || destination.Channels() <= 0 ||
      source.Channels() != destination.Channels()) {
    return;
  }
  // A level the processor lacks falls back to the plain path.
  level = SupportedSimdLevel(level);
  const Geometry g = MakeGeometry(source, destination);
  const bool wide = source.BitsPerSample() == 16;
  Columns* columns = ThreadColumns();
  try {
    BuildColumns(g, columns);
  } catch (const std::bad_alloc&) {
    if (wide) {
      ResizeWithoutTables<uint16_t>(g, source.pixels, destination.pixels);
    } else {
      ResizeWithoutTables<uint8_t>(g, source.pixels, destination.pixels);
    }
    return;
  }
  auto job = [&](int, int begin, int end) {
    if (wide) {
      ResizeRows<uint16_t>(g, *columns, source.pixels, destination.pixels, level, begin, end);
    } else {
      ResizeRows<uint8_t>(g, *columns, source.pixels, destination.pixels, level, begin, end);
    }
  };
  if (workers != nullptr && workers->Count() > 1) {
    // Rows of a few microseconds each at the enlarged save size.
    workers->Run(g.targetHeight, 8, job);
  } else {
    job(0, 0, g.targetHeight);
  }
}

}  // namespace lv
