// Turning an image upside down and mirroring its rows, in place.
#pragma once

#include "cpu/simd.h"
#include "imaging/frame_header.h"

namespace lv {

// \brief Bit 1 of mode clear reverses the order of the rows (the middle row
// of an odd height stays); bit 0 set mirrors every row (pixels in reverse
// order). Other bits are ignored. Rows are lineBytes long; a pixel is
// channels * bitsPerSample / 8 bytes.
void FlipImage(const ImageRef& image, int mode);
void FlipImage(const ImageRef& image, int mode, SimdLevel level);

}  // namespace lv
