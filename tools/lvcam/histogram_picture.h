// The histograms behind a decoded frame drawn as a picture in the
// library's own image layout (frame header, bottom-up blue-green-red rows),
// ready for HdSaveFile: four panels from top to bottom, combined, blue,
// green and red, one level every two pixels.
#pragma once

#include <lumenvista/hdcam.h>

#include <cstdint>
#include <vector>

namespace lvcam {

struct HistogramLayout {
  static constexpr int kMargin = 8;
  static constexpr int kPanelWidth = 512;  // 2 pixels per level
  static constexpr int kPanelHeight = 120;
  static constexpr int kPanels = 4;
  static constexpr int kWidth = kPanelWidth + 2 * kMargin;
  static constexpr int kHeight = kPanels * (kPanelHeight + kMargin) + kMargin;
  static constexpr int kHeaderLength = 512;
};

// Fills `image` (resized here) with the picture. `logarithmic` scales the
// bars by the logarithm of the counts.
void DrawHistograms(const HdFrameStatistics& statistics, bool logarithmic,
                    std::vector<uint8_t>* image);

}  // namespace lvcam
