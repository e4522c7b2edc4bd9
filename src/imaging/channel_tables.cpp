/*
 * Replaces samples in place by table lookup, with unrolled loops for one and three interleaved
 * channels. ApplyChannelTables makes all the checks; the loops trust their pointers and counts.
 */
#include "imaging/channel_tables.h"

namespace lv {
namespace {

void MapOne(uint8_t* p, size_t n, const uint8_t* table) {
  size_t i = 0;
  for (; i + 4 <= n; i += 4) {
    const uint8_t s0 = table[p[i]], s1 = table[p[i + 1]];
    const uint8_t s2 = table[p[i + 2]], s3 = table[p[i + 3]];
    p[i] = s0;
    p[i + 1] = s1;
    p[i + 2] = s2;
    p[i + 3] = s3;
  }
  // Takes the up to three samples left over: with n = 10 the loop above stops at i = 8.
  for (; i < n; ++i) p[i] = table[p[i]];
}

void MapThree(uint8_t* p, size_t pixels, const uint8_t* t0, const uint8_t* t1, const uint8_t* t2) {
  size_t i = 0;
  // Two pixels per step: the loads of one do not wait for the stores of the
  // other.
  for (; i + 2 <= pixels; i += 2, p += 6) {
    const uint8_t s0 = t0[p[0]], s1 = t1[p[1]], s2 = t2[p[2]];
    const uint8_t s3 = t0[p[3]], s4 = t1[p[4]], s5 = t2[p[5]];
    p[0] = s0;
    p[1] = s1;
    p[2] = s2;
    p[3] = s3;
    p[4] = s4;
    p[5] = s5;
  }
  // An odd count leaves one pixel, and p already points at it.
  if (i < pixels) {
    p[0] = t0[p[0]];
    p[1] = t1[p[1]];
    p[2] = t2[p[2]];
  }
}

}  // namespace

void ApplyChannelTables(const ImageRef& image, const uint8_t* const tables[3]) {
  if (!image || tables == nullptr || image.BitsPerSample() != 8) return;
  const size_t pixels = static_cast<size_t>(image.Width()) * image.Height();
  if (image.Channels() == 1) {
    if (tables[0] != nullptr) MapOne(image.pixels, pixels, tables[0]);
  } else if (image.Channels() == 3) {
    // One missing table leaves all three channels unmapped, so an image is never half converted.
    if (tables[0] != nullptr && tables[1] != nullptr && tables[2] != nullptr) {
      MapThree(image.pixels, pixels, tables[0], tables[1], tables[2]);
    }
  }
}

}  // namespace lv
