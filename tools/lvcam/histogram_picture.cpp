#include "histogram_picture.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace lvcam {
namespace {

using L = HistogramLayout;

struct Rgb {
  uint8_t r, g, b;
};

constexpr Rgb kBackground{16, 16, 16};
constexpr Rgb kPanel{40, 40, 40};
constexpr Rgb kGrid{64, 64, 64};
// Combined, blue, green, red.
constexpr Rgb kBars[L::kPanels] = {{220, 220, 220}, {40, 90, 255}, {40, 210, 40}, {255, 40, 40}};

class Canvas {
 public:
  explicit Canvas(std::vector<uint8_t>* image) : image_(*image) {}

  // Picture row y, 0 the top; the buffer's first row is the bottom.
  void Set(int x, int y, Rgb c) {
    uint8_t* p = image_.data() + L::kHeaderLength +
                 static_cast<size_t>(L::kHeight - 1 - y) * L::kWidth * 3 +
                 static_cast<size_t>(x) * 3;
    p[0] = c.b;
    p[1] = c.g;
    p[2] = c.r;
  }
  void Fill(int x0, int y0, int x1, int y1, Rgb c) {
    for (int y = y0; y < y1; ++y) {
      for (int x = x0; x < x1; ++x) Set(x, y, c);
    }
  }

 private:
  std::vector<uint8_t>& image_;
};

void WriteHeader(std::vector<uint8_t>* image) {
  HdFrameHeader h{};
  std::memcpy(h.magic, "QRFM", 4);
  h.width = L::kWidth;
  h.height = L::kHeight;
  h.bitsPerSample = 8;
  h.channels = 3;
  h.headerLength = L::kHeaderLength;
  h.lineBytes = L::kWidth * 3;
  // Offsets; HdSaveFile fills in the form its build uses.
  h.data = L::kHeaderLength;
  h.dataEnd = L::kHeaderLength + static_cast<uint32_t>(L::kHeight) * h.lineBytes;
  h.processed = 1;
  std::memcpy(image->data(), &h, sizeof h);
}

void DrawPanel(Canvas* canvas, const HdHistogram& histogram, int panel, bool logarithmic) {
  const int left = L::kMargin;
  const int top = L::kMargin + panel * (L::kPanelHeight + L::kMargin);
  const int bottom = top + L::kPanelHeight;
  canvas->Fill(left, top, left + L::kPanelWidth, bottom, kPanel);
  for (int level = 64; level < 256; level += 64) {
    canvas->Fill(left + level * 2, top, left + level * 2 + 1, bottom, kGrid);
  }
  // Clipped black and white pile up in levels 0 and 255; the scale comes
  // from the levels between (those two bars are cut at the top) unless
  // nothing else occurs.
  int32_t peak = 0;
  for (int level = 1; level < 255; ++level) peak = std::max(peak, histogram.count[level]);
  if (peak <= 0) peak = std::max(histogram.count[0], histogram.count[255]);
  if (peak <= 0) return;
  const double scale = logarithmic ? std::log1p(static_cast<double>(peak)) : peak;
  for (int level = 0; level < 256; ++level) {
    const int32_t count = histogram.count[level];
    if (count <= 0) continue;
    const double share =
        (logarithmic ? std::log1p(static_cast<double>(count)) : static_cast<double>(count)) / scale;
    // A level that occurs at all gets a visible bar.
    const int bar =
        std::clamp(static_cast<int>(std::lround(share * L::kPanelHeight)), 1, L::kPanelHeight);
    canvas->Fill(left + level * 2, bottom - bar, left + level * 2 + 2, bottom, kBars[panel]);
  }
}

}  // namespace

void DrawHistograms(const HdFrameStatistics& statistics, bool logarithmic,
                    std::vector<uint8_t>* image) {
  image->assign(L::kHeaderLength + static_cast<size_t>(L::kWidth) * L::kHeight * 3, 0);
  WriteHeader(image);
  Canvas canvas(image);
  canvas.Fill(0, 0, L::kWidth, L::kHeight, kBackground);
  DrawPanel(&canvas, statistics.combined, 0, logarithmic);
  for (int c = 0; c < 3; ++c) DrawPanel(&canvas, statistics.channel[c], c + 1, logarithmic);
}

}  // namespace lvcam
