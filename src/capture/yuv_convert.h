// Packed 4:2:2 frames (YUY2, UYVY) to the library's frame layout: three
// bytes per pixel in the order blue, green, red, bottom row first.
#pragma once

#include <cstddef>
#include <cstdint>

#include "cpu/simd.h"

namespace lv {
class RowWorkers;
}

namespace lv::capture {

enum class Yuv422Order { kYuy2, kUyvy };

// Converts a top-down frame of width x height pixels (width x height x 2
// bytes, a pixel pair per 4 bytes) into width x height x 3 bytes at
// `destination`, whose first row is the source's last. Pairs run straight
// through row ends, so with an odd width a pair may hold the last pixel of
// one row and the first of the next; both pixels of a pair take the pair's
// chroma. An odd pixel count leaves a half pair at the end (luma and U): that
// last pixel takes V = 128. Per pixel, with C = Y - 16, D = U - 128,
// E = V - 128:
//   blue  = clamp((298 C + 516 D + 128) >> 8)
//   green = clamp((298 C - 100 D - 208 E + 128) >> 8)
//   red   = clamp((298 C + 409 E + 128) >> 8)
// Does nothing unless width and height are positive.
// Uses the fastest path this machine runs (chosen once: AVX-512, AVX2,
// SSSE3 or the SSE2 baseline). With `workers` of more than one, the rows
// are shared between them; the bytes are the same for any count.
void ConvertYuv422ToBgr(const uint8_t* source, uint8_t* destination, int width, int height,
                        Yuv422Order order, RowWorkers* workers = nullptr);

// The same through the path of one level (the scalar reference; SSE2;
// SSSE3, also for SSE4.1; AVX2; AVX-512), all giving exactly the same
// bytes; false (and nothing written) when this machine cannot run the
// level or the geometry is not one ConvertYuv422ToBgr converts. For tests
// and benchmarks.
bool ConvertYuv422ToBgrWith(SimdLevel level, const uint8_t* source, uint8_t* destination, int width,
                            int height, Yuv422Order order, RowWorkers* workers = nullptr);

}  // namespace lv::capture
