// Scaling every sample of an image by a power of two.
#pragma once

#include <cstdint>

#include "imaging/frame_header.h"

namespace lv {

// \brief shift > 0 multiplies every sample by 2^shift, saturating at 255
// (8-bit) or 65535 (16-bit); shift < 0 divides by 2^-shift, truncating.
// Samples are 8-bit when bitsPerSample is 8 and 16-bit otherwise. Returns 0,
// or -2 with nothing changed when shift lies outside -8..8.
int32_t ShiftSamples(const ImageRef& image, int32_t shift);

}  // namespace lv
