// The arithmetic of flat-field correction: dividing an image by a reference.
#pragma once

#include "cpu/simd.h"
#include "imaging/frame_header.h"

namespace lv {

// \brief For every 8-bit sample s with reference sample r of the same
// position and channel: s = min(255, s * mean / r), in integer arithmetic
// truncating toward zero. The mean is the reference's mean1 for a
// one-channel image and mean0, mean1, mean2 per channel for a three-channel
// one. A reference sample of 0 counts as 1. Returns false, changing
// nothing, unless both are 8-bit images of the same size and of the same
// channel count, 1 or 3.
bool DivideByReference(const ImageRef& image, const ImageRef& reference);
bool DivideByReference(const ImageRef& image, const ImageRef& reference, SimdLevel level);

}  // namespace lv
