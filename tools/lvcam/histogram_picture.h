// The histograms behind a decoded frame drawn as a picture in the
// library's own image layout (frame header, bottom-up blue-green-red rows),
// ready for HdSaveFile: four panels from top to bottom, combined, blue,
// green and red, one level every two pixels, each with its name and scale
// above it, the counts on the left and the levels below.
#pragma once

#include <lumenvista/hdcam.h>

#include <cstdint>
#include <vector>

namespace lvcam {

struct HistogramLayout {
  static constexpr int kLeft = 56;  // room for the counts
  static constexpr int kRight = 16;
  static constexpr int kTop = 6;
  static constexpr int kTitle = 14;        // the panel's name above it
  static constexpr int kPanelWidth = 512;  // 2 pixels per level
  static constexpr int kPanelHeight = 120;
  static constexpr int kAxis = 16;  // the levels below it
  static constexpr int kPanels = 4;
  static constexpr int kPanelStep = kTitle + kPanelHeight + kAxis;
  static constexpr int kWidth = kLeft + kPanelWidth + kRight;
  static constexpr int kHeight = kTop + kPanels * kPanelStep;
  static constexpr int kHeaderLength = 512;
  // Picture row of the top of panel `panel` (0 combined .. 3 red).
  static constexpr int PanelTop(int panel) { return kTop + panel * kPanelStep + kTitle; }
};

// Fills `image` (resized here) with the picture. `logarithmic` scales the
// bars by the logarithm of the counts.
void DrawHistograms(const HdFrameStatistics& statistics, bool logarithmic,
                    std::vector<uint8_t>* image);

}  // namespace lvcam
