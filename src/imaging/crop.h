// Cutting an image down to a rectangle of itself, in place.
#pragma once

#include "imaging/frame_header.h"

namespace lv {

// \brief Moves the rows of the rectangle (x, y, width, height) to the start
// of the image's pixels and rewrites the header for the new size; the
// header's data address, channels, sample format, headerLength,
// resolutionIndex and processed stay. A rectangle of the image's own size is
// left alone whatever x and y are. Returns false, changing nothing, when the
// rectangle is empty or does not lie inside the image.
bool CropToRegion(const ImageRef& image, int x, int y, int width, int height);

}  // namespace lv
