// The per-call tables of the bilinear resize, shared by its plain and its
// vector row kernels.
//
// The horizontal sampling pattern is the same for every destination row, so
// source positions and horizontal weights are worked out once per call and
// kept per destination sample. Only the rows need per-row work: the two
// source rows and the vertical weights. All arithmetic is single precision
// and evaluated in one fixed order, which the vector kernel repeats lane by
// lane; that is what makes both kernels give identical bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace lv::resize_detail {

struct Geometry {
  int sourceWidth = 0;
  int sourceHeight = 0;
  int targetWidth = 0;
  int targetHeight = 0;
  int channels = 0;
  float ratioX = 0;
  float ratioY = 0;
  ptrdiff_t sourceSamples = 0;  // sourceWidth * sourceHeight * channels
};

// One destination row: its vertical weights and the sample offsets of the
// four source row starts (a, its horizontal neighbour b, the vertical
// neighbour c and d beside it), valid for interior columns.
struct Row {
  int sourceRow = 0;
  bool lastRows = false;   // one of the last three rows: neighbours before, not after
  float weightTop = 0;     // 1 - ty
  float weightBottom = 0;  // ty
  ptrdiff_t a = 0, b = 0, c = 0, d = 0;
};

// Vector blocks cover this many destination samples.
inline constexpr int kBlockSamples = 16;
inline constexpr int kBlockShuffleBytes = 64;

struct Columns {
  // Per destination column.
  std::vector<int32_t> sourceColumn;
  // Per destination sample (column * channels + k).
  std::vector<int32_t> sourceOffset;  // sourceColumn * channels + k
  std::vector<float> weightLeft;      // 1 - tx
  std::vector<float> weightRight;     // tx
  // Destination columns [interiorBegin, interiorEnd) have a source column
  // with a neighbour on either side, so plain row offsets reach all four
  // neighbours; the columns outside need the edge rule.
  int interiorBegin = 0;
  int interiorEnd = 0;
  // Per block of kBlockSamples samples: the first source sample offset the
  // block needs (never decreasing from block to block), whether all its
  // samples lie within the 16 source bytes from there, and for each half of
  // the block a byte shuffle that moves each sample's byte from those 16
  // into the low byte of a 32-bit lane with the other three bytes zero.
  std::vector<int32_t> blockBase;
  std::vector<uint8_t> blockFits;
  std::vector<uint8_t> blockShuffle;  // kBlockShuffleBytes per block
};

// The vector kernel for 8-bit samples: fills the whole blocks that lie
// inside [begin, end) of the row's samples and reports the sample range it
// did in [*done_begin, *done_end).
void ResizeInteriorAvx2(const Geometry& g, const Columns& columns, const Row& row,
                        const uint8_t* source, uint8_t* target, int begin, int end, int* doneBegin,
                        int* doneEnd);

}  // namespace lv::resize_detail
