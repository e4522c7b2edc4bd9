#include "imaging/channel_means.h"

namespace lv {

void ComputeChannelMeans(const ImageRef& image) {
  if (!image) return;
  const int channels = image.Channels();
  if (channels != 1 && channels != 3) return;
  const uint64_t pixels = static_cast<uint64_t>(image.Width()) * image.Height();
  if (pixels == 0) return;
  // Samples of any width but 8 bits are 16-bit little-endian words, whose
  // level is their second byte.
  const size_t stride = image.BitsPerSample() == 8 ? 1 : 2;
  uint8_t* level = image.pixels + (stride - 1);
  // 64-bit sums: a 32-bit sum would wrap for images above 16 megapixels.
  uint64_t sum[3] = {0, 0, 0};
  for (uint64_t p = 0; p < pixels; ++p) {
    for (int c = 0; c < channels; ++c) {
      sum[c] += *level;
      if (*level == 0) *level = 1;
      level += stride;
    }
  }
  if (channels == 1) sum[1] = sum[2] = sum[0];
  image.header->mean0 = static_cast<uint16_t>(sum[0] / pixels);
  image.header->mean1 = static_cast<uint16_t>(sum[1] / pixels);
  image.header->mean2 = static_cast<uint16_t>(sum[2] / pixels);
}

}  // namespace lv
