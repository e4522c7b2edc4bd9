// Brightness measurements: one pixel, and the four sites of a colour mosaic.
#pragma once

#include <cstdint>

#include "imaging/frame_header.h"

namespace lv {

// \brief Intensity of pixel (x, y): the sample of a one-channel image, or
// (sample 0 + 6 * sample 1 + 3 * sample 2) / 10 of a three-channel one
// (blue, green, red weighted 0.1, 0.6, 0.3), from 8- or 16-bit samples.
// -2 when (x, y) lies outside the image; -4 when the header lacks the magic;
// -2 for other channel counts or sample widths.
int32_t PointIntensity(int32_t x, int32_t y, const ImageRef& image);

// The same value without looking at the magic.
int32_t SampleIntensity(int32_t x, int32_t y, const ImageRef& image);

struct MosaicMeans {
  float mean = 0;
  float q1 = 0, q2 = 0, q3 = 0, q4 = 0;
};

// \brief Treats the image as a one-channel mosaic of 2 x 2 cells and gives
// the mean level of each of the four cell sites, ordered by the header's
// bayerPattern, and their mean. Returns 0; -4 for a decoded image
// (processed set); -2 for samples other than 8 or 16 bits, or when the
// image holds no whole cell. *out is written only on success.
int32_t MosaicIntensity(const ImageRef& image, MosaicMeans* out);

}  // namespace lv
