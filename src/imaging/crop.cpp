/*
 * Packs the rectangle's rows at the front of the pixel buffer, then has the header describe the
 * smaller image.
 */
#include "imaging/crop.h"

#include <cstring>

namespace lv {

bool CropToRegion(const ImageRef& image, int x, int y, int width, int height) {
  if (!image) return false;
  HdFrameHeader* header = image.header;
  if (width == header->width && height == header->height) return true;
  // The sums are 64-bit because x + width could overflow an int, for example 2147483647 + 1, and
  // pass as negative.
  if (x < 0 || y < 0 || width <= 0 || height <= 0 ||
      static_cast<int64_t>(x) + width > header->width ||
      static_cast<int64_t>(y) + height > header->height) {
    return false;
  }
  const size_t pixelBytes = static_cast<size_t>(image.PixelBytes());
  const size_t rowBytes = static_cast<size_t>(width) * pixelBytes;
  uint8_t* out = image.pixels;
  // Rows go top down: each lands no later than where it came from, so no unread row is
  // overwritten.
  for (int i = 0; i < height; ++i) {
    // The first rows may overlap their destination.
    std::memmove(out, image.Row(y + i) + static_cast<size_t>(x) * pixelBytes, rowBytes);
    out += rowBytes;
  }
  FillFrameHeader(header, width, height, header->channels, header->bitsPerSample,
                  header->headerLength, header->data, header->resolutionIndex, header->processed);
  return true;
}

}  // namespace lv
