/*
 * Paints the histograms of a frame into a byte buffer, a header followed by pixels, by way of a
 * small software canvas. DrawHistograms sizes the buffer, writes the header, fills the background
 * and then draws the panels one below the other. Positions come from HistogramLayout, and shapes
 * and text alike end in Canvas::Set, which turns picture coordinates into buffer offsets. Later
 * drawing covers earlier drawing, so the order is background, panel, grid, then bars.
 */
#include "histogram_picture.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

namespace lvcam {
namespace {

using L = HistogramLayout;

struct Rgb {
  uint8_t r, g, b;
};

constexpr Rgb kBackground{16, 16, 16};
constexpr Rgb kPanel{40, 40, 40};
constexpr Rgb kGrid{64, 64, 64};
constexpr Rgb kText{200, 200, 200};
// Combined, blue, green, red.
constexpr Rgb kBars[L::kPanels] = {{220, 220, 220}, {40, 90, 255}, {40, 210, 40}, {255, 40, 40}};
constexpr const char* kNames[L::kPanels] = {"all channels", "blue", "green", "red"};

// A 5 x 7 font for the labels: rows top to bottom, bit 4 the left column.
struct Glyph {
  char c;
  uint8_t rows[7];
};
// Text finds characters here by exact match, so a label with a new one, such as 'z', needs an
// entry first or it shows a gap.
constexpr Glyph kFont[] = {
    {'0', {0x0E, 0x11, 0x13, 0x15, 0x19, 0x11, 0x0E}},
    {'1', {0x04, 0x0C, 0x04, 0x04, 0x04, 0x04, 0x0E}},
    {'2', {0x0E, 0x11, 0x01, 0x02, 0x04, 0x08, 0x1F}},
    {'3', {0x1F, 0x02, 0x04, 0x02, 0x01, 0x11, 0x0E}},
    {'4', {0x02, 0x06, 0x0A, 0x12, 0x1F, 0x02, 0x02}},
    {'5', {0x1F, 0x10, 0x1E, 0x01, 0x01, 0x11, 0x0E}},
    {'6', {0x06, 0x08, 0x10, 0x1E, 0x11, 0x11, 0x0E}},
    {'7', {0x1F, 0x01, 0x02, 0x04, 0x08, 0x08, 0x08}},
    {'8', {0x0E, 0x11, 0x11, 0x0E, 0x11, 0x11, 0x0E}},
    {'9', {0x0E, 0x11, 0x11, 0x0F, 0x01, 0x02, 0x0C}},
    {'a', {0x00, 0x00, 0x0E, 0x01, 0x0F, 0x11, 0x0F}},
    {'b', {0x10, 0x10, 0x16, 0x19, 0x11, 0x11, 0x1E}},
    {'c', {0x00, 0x00, 0x0E, 0x10, 0x10, 0x11, 0x0E}},
    {'d', {0x01, 0x01, 0x0D, 0x13, 0x11, 0x11, 0x0F}},
    {'e', {0x00, 0x00, 0x0E, 0x11, 0x1F, 0x10, 0x0E}},
    {'f', {0x06, 0x09, 0x08, 0x1C, 0x08, 0x08, 0x08}},
    {'g', {0x00, 0x0F, 0x11, 0x11, 0x0F, 0x01, 0x0E}},
    {'h', {0x10, 0x10, 0x16, 0x19, 0x11, 0x11, 0x11}},
    {'i', {0x04, 0x00, 0x0C, 0x04, 0x04, 0x04, 0x0E}},
    {'k', {0x10, 0x10, 0x12, 0x14, 0x18, 0x14, 0x12}},
    {'l', {0x0C, 0x04, 0x04, 0x04, 0x04, 0x04, 0x0E}},
    {'m', {0x00, 0x00, 0x1A, 0x15, 0x15, 0x11, 0x11}},
    {'n', {0x00, 0x00, 0x16, 0x19, 0x11, 0x11, 0x11}},
    {'o', {0x00, 0x00, 0x0E, 0x11, 0x11, 0x11, 0x0E}},
    {'p', {0x00, 0x00, 0x1E, 0x11, 0x1E, 0x10, 0x10}},
    {'r', {0x00, 0x00, 0x16, 0x19, 0x10, 0x10, 0x10}},
    {'s', {0x00, 0x00, 0x0E, 0x10, 0x0E, 0x01, 0x1E}},
    {'t', {0x08, 0x08, 0x1C, 0x08, 0x08, 0x09, 0x06}},
    {'u', {0x00, 0x00, 0x11, 0x11, 0x11, 0x13, 0x0D}},
    {'v', {0x00, 0x00, 0x11, 0x11, 0x11, 0x0A, 0x04}},
    {'w', {0x00, 0x00, 0x11, 0x11, 0x15, 0x15, 0x0A}},
    {'x', {0x00, 0x00, 0x11, 0x0A, 0x04, 0x0A, 0x11}},
    {'y', {0x00, 0x00, 0x11, 0x11, 0x0F, 0x01, 0x0E}},
    {'M', {0x11, 0x1B, 0x15, 0x15, 0x11, 0x11, 0x11}},
    {'.', {0x00, 0x00, 0x00, 0x00, 0x00, 0x0C, 0x0C}},
    {',', {0x00, 0x00, 0x00, 0x00, 0x0C, 0x04, 0x08}},
    {':', {0x00, 0x0C, 0x0C, 0x00, 0x0C, 0x0C, 0x00}},
    {'-', {0x00, 0x00, 0x00, 0x1F, 0x00, 0x00, 0x00}},
    {'(', {0x02, 0x04, 0x08, 0x08, 0x08, 0x04, 0x02}},
    {')', {0x08, 0x04, 0x02, 0x02, 0x02, 0x04, 0x08}},
};
constexpr int kGlyphWidth = 6;  // 5 and a gap

// Holds a reference, not a copy: the vector must outlive the canvas and already have its full
// size, since Set checks coordinates against the layout and not against the vector.
class Canvas {
 public:
  explicit Canvas(std::vector<uint8_t>* image) : image_(*image) {}

  // Picture row y, 0 the top; the buffer's first row is the bottom.
  void Set(int x, int y, Rgb c) {
    if (x < 0 || y < 0 || x >= L::kWidth || y >= L::kHeight) return;
    // Rows are stored bottom-up without padding. With a width of 584 and a height of 606, row 605
    // starts right behind the 512-byte header and row 0 starts at 512 + 605 * 1752.
    uint8_t* p = image_.data() + L::kHeaderLength +
                 static_cast<size_t>(L::kHeight - 1 - y) * L::kWidth * 3 +
                 static_cast<size_t>(x) * 3;
    p[0] = c.b;
    p[1] = c.g;
    p[2] = c.r;
  }
  // Half-open: x1 and y1 are not painted, so y to y + 1 is one row and an empty range paints
  // nothing.
  void Fill(int x0, int y0, int x1, int y1, Rgb c) {
    for (int y = y0; y < y1; ++y) {
      for (int x = x0; x < x1; ++x) Set(x, y, c);
    }
  }
  // Text with its top left corner at x, y; characters without a glyph
  // (the blank) leave a gap.
  void Text(int x, int y, std::string_view text, Rgb c) {
    for (const char ch : text) {
      for (const Glyph& g : kFont) {
        if (g.c != ch) continue;
        for (int row = 0; row < 7; ++row) {
          for (int col = 0; col < 5; ++col) {
            if ((g.rows[row] >> (4 - col)) & 1) Set(x + col, y + row, c);
          }
        }
      }
      x += kGlyphWidth;
    }
  }
  // The gap after the last character does not count: "12k" is 3 * 6 - 1 = 17 wide. Right-aligned
  // labels rely on this.
  static int TextWidth(std::string_view text) {
    return text.empty() ? 0 : static_cast<int>(text.size()) * kGlyphWidth - 1;
  }

 private:
  std::vector<uint8_t>& image_;
};

// Overwrites the start of the buffer, which must already hold at least sizeof(HdFrameHeader)
// bytes. The header starts out zeroed, so fields not set here are 0.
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

// "950", "12k", "1.2M": a count in at most five characters.
std::string Count(double count) {
  char text[16];
  // The limits apply before rounding, so a value just below one keeps the smaller unit: 9999 gives
  // "10.0k" and 999999 gives "1000k", both still five characters.
  if (count >= 1e6) {
    std::snprintf(text, sizeof text, count >= 1e7 ? "%.0fM" : "%.1fM", count / 1e6);
  } else if (count >= 1e4) {
    std::snprintf(text, sizeof text, "%.0fk", count / 1e3);
  } else if (count >= 1e3) {
    std::snprintf(text, sizeof text, "%.1fk", count / 1e3);
  } else {
    std::snprintf(text, sizeof text, "%.0f", count);
  }
  return text;
}

void CountLabel(Canvas* canvas, int y, double count) {
  const std::string text = Count(count);
  // Right-aligned to end just before the tick. Glyphs are 7 rows high, so starting at y - 3
  // centres them on row y.
  canvas->Text(L::kLeft - 6 - Canvas::TextWidth(text), y - 3, text, kText);
  canvas->Fill(L::kLeft - 4, y, L::kLeft, y + 1, kText);
}

void DrawPanel(Canvas* canvas, const HdHistogram& histogram, int panel, bool logarithmic) {
  const int left = L::kLeft;
  const int top = L::PanelTop(panel);
  const int bottom = top + L::kPanelHeight;
  canvas->Text(left, top - L::kTitle + 3, kNames[panel], kBars[panel]);
  const char* scale = logarithmic ? "counts, log scale" : "counts, linear scale";
  canvas->Text(left + L::kPanelWidth - Canvas::TextWidth(scale), top - L::kTitle + 3, scale, kText);
  canvas->Fill(left, top, left + L::kPanelWidth, bottom, kPanel);
  // The levels below: ticks and labels every 64 levels and at the top.
  for (int level : {0, 64, 128, 192, 255}) {
    // The extra pixel puts the tick of level 255 on the panel's last column, 511.
    const int x = left + level * 2 + (level == 255 ? 1 : 0);
    if (level != 0 && level != 255) canvas->Fill(x, top, x + 1, bottom, kGrid);
    canvas->Fill(x, bottom, x + 1, bottom + 3, kText);
    const std::string label = std::to_string(level);
    const int width = Canvas::TextWidth(label);
    // Centred under the tick but kept within the panel: "255" is 17 wide and would start at 503,
    // so it moves to 512 - 17 = 495.
    const int at = std::clamp(x - width / 2, left, left + L::kPanelWidth - width);
    canvas->Text(at, bottom + 5, label, kText);
  }
  // Clipped black and white pile up in levels 0 and 255; the scale comes
  // from the levels between (those two bars are cut at the top) unless
  // nothing else occurs.
  int32_t peak = 0;
  for (int level = 1; level < 255; ++level) peak = std::max(peak, histogram.count[level]);
  if (peak <= 0) peak = std::max(histogram.count[0], histogram.count[255]);
  CountLabel(canvas, bottom - 1, 0);
  // An empty histogram keeps its ticks and zero label; going on would divide by a full scale of 0.
  if (peak <= 0) return;
  const double full = logarithmic ? std::log1p(static_cast<double>(peak)) : peak;
  // Bar rows for a count, 0 to 120. With a peak of 999 on the log scale, a count of 99 gives ln
  // 100 / ln 1000 = 2/3, hence 80. The clamp is what cuts levels 0 and 255 when they exceed the
  // peak.
  const auto height = [&](double count) {
    const double share = (logarithmic ? std::log1p(count) : count) / full;
    return std::clamp(static_cast<int>(std::lround(share * L::kPanelHeight)), 0, L::kPanelHeight);
  };
  CountLabel(canvas, bottom - L::kPanelHeight, peak);
  if (logarithmic) {
    // Powers of ten far enough from each other and from the peak.
    int last = 0;
    for (double count = 10; count < peak; count *= 10) {
      const int h = height(count);
      // Labels are 7 rows high, so 12 rows keep them apart. With a peak of 999, 10 lands at 42 and
      // 100 at 80, and both are drawn; with a peak of 12, 10 lands at 112, too close to the top
      // label.
      if (h - last >= 12 && L::kPanelHeight - h >= 12) {
        CountLabel(canvas, bottom - h, count);
        last = h;
      }
    }
  } else {
    CountLabel(canvas, bottom - L::kPanelHeight / 2, peak / 2.0);
  }
  for (int level = 0; level < 256; ++level) {
    const int32_t count = histogram.count[level];
    if (count <= 0) continue;
    // A level that occurs at all gets a visible bar.
    const int bar = std::max(1, height(static_cast<double>(count)));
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
  // Panel 0 is the combined one, so channel c goes to panel c + 1, which also picks its name and
  // colour.
  for (int c = 0; c < 3; ++c) DrawPanel(&canvas, statistics.channel[c], c + 1, logarithmic);
}

}  // namespace lvcam
