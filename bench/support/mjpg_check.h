// What the MJPG comparisons check before they time: that the library's
// picture and TurboJPEG's are both the decode of the same frame. Both are
// held against libjpeg's decode of the frame to Y, Cb and Cr samples (its
// integer IDCT, chroma repeated): the library's through the camera's
// colour matrix, TurboJPEG's through the JFIF one it uses. The matrices are
// the one difference in the work (they part by up to 34 levels on
// saturated colours), so the pictures are not held against each other.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "mjpg/jpeg_maker.h"
#include "support/compare.h"

namespace lv::bench {

// The library's IDCT (Chen-Wang) and libjpeg's (Loeffler-Ligtenberg-
// Moschytz) are both accurate integer transforms, each within a level of
// the exact one, so within 2 of each other in every Y, Cb and Cr sample;
// the camera's matrix gains at most 1 + (411 + 29) / 256 = 2.72 from the
// samples to a level, and both round: 6 levels at most.
inline constexpr int kIdctTolerance = 6;
// The JFIF matrix in libjpeg's 16-bit fixed point against the same matrix
// rounded from double precision.
inline constexpr int kJfifTolerance = 1;

// `library` and `peer` are bottom-up blue-green-red pictures of the frame
// `jpeg`, rows spaced by rowBytes; empty when both agree with the
// frame's samples as stated above.
inline std::string CheckMjpgPictures(const std::vector<uint8_t>& jpeg, int width, int height,
                                     size_t rowBytes, const uint8_t* library, const uint8_t* peer) {
  const mjpg::testing::LibjpegPlanes planes = mjpg::testing::DecodePlanesWithLibjpeg(jpeg);
  if (planes.width != width || planes.height != height) return "libjpeg did not decode the frame";
  std::vector<uint8_t> camera(static_cast<size_t>(width) * 3), jfif(camera.size());
  auto level = [](double v) {
    return static_cast<uint8_t>(std::clamp(static_cast<int>(std::lround(v)), 0, 255));
  };
  for (int y = 0; y < height; ++y) {
    const uint8_t* ycc = &planes.ycc[static_cast<size_t>(y) * width * 3];
    for (int x = 0; x < width; ++x) {
      const int luma = ycc[3 * x], cb = ycc[3 * x + 1] - 128, cr = ycc[3 * x + 2] - 128;
      const auto bgr = mjpg::testing::CameraColour(luma, cb, cr);
      std::memcpy(&camera[3 * static_cast<size_t>(x)], bgr.data(), 3);
      jfif[3 * x] = level(luma + 1.772 * cb);
      jfif[3 * x + 1] = level(luma - 0.344136 * cb - 0.714136 * cr);
      jfif[3 * x + 2] = level(luma + 1.402 * cr);
    }
    const size_t row = static_cast<size_t>(height - 1 - y) * rowBytes;
    std::string difference =
        CompareBytes(library + row, camera.data(), camera.size(), kIdctTolerance,
                     "the library's row " + std::to_string(y) + " against the camera's matrix");
    if (difference.empty()) {
      difference = CompareBytes(peer + row, jfif.data(), jfif.size(), kJfifTolerance,
                                "TurboJPEG's row " + std::to_string(y) + " against JFIF's matrix");
    }
    if (!difference.empty()) return difference;
  }
  return {};
}

}  // namespace lv::bench
