// Bilinear resize between two images of the same channel count.
#pragma once

#include "cpu/simd.h"
#include "imaging/frame_header.h"

namespace lv {

class RowWorkers;

// \brief Resamples source into destination, whose header already gives the
// target width, height and channel count. Samples are 16-bit when the
// source's bitsPerSample is 16 and 8-bit otherwise; the destination rows are
// written packed. Neighbours that would lie outside the source are taken
// from the nearest source sample, so nothing outside the source is read.
// Does nothing when either image is empty or the channel counts differ.
void ResizeBilinear(const ImageRef& source, const ImageRef& destination);

// The same with an explicit instruction level, and the rows shared with
// `workers` when given; every level and worker count gives the same bytes.
void ResizeBilinear(const ImageRef& source, const ImageRef& destination, SimdLevel level,
                    RowWorkers* workers = nullptr);

}  // namespace lv
