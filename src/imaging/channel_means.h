// Per-channel mean levels of an image, kept in its header.
#pragma once

#include "imaging/frame_header.h"

namespace lv {

// \brief Writes the mean of each channel into mean0, mean1 and mean2 (for
// one channel all three get the same mean). Samples are 8-bit when
// bitsPerSample is 8 and 16-bit otherwise; the level of a 16-bit sample is
// its high byte. Every level that is 0 is raised to 1 in the pixels after
// it has been counted as 0, so that the image can serve as a divisor.
// Images without pixels and channel counts other than 1 and 3 are left
// alone.
void ComputeChannelMeans(const ImageRef& image);

}  // namespace lv
