// A decoded frame as terminal text: scaled to fit (keeping its shape, one
// character cell showing two pixels with the upper-half block in 24-bit
// colour), centred, above a one-line status bar. The scaling tables and
// buffers are made once per layout; rendering a frame allocates nothing
// once the output text has reached its size.
#pragma once

#include <lumenvista/hdcam.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "terminal.h"

namespace lvcam {

class TerminalPicture {
 public:
  // Whether Layout must run again for this frame size and terminal.
  bool NeedsLayout(int width, int height, TerminalSize size) const;
  void Layout(int width, int height, TerminalSize size);

  // Appends the picture of a decoded 8-bit three-channel image (first
  // memory row the bottom of the picture) and the status line to `out`.
  void Render(const uint8_t* image, const HdFrameHeader& header, std::string_view status,
              std::string* out);

  // Cells the picture takes: columns and rows (status line not counted).
  int Columns() const { return columns_; }
  int Rows() const { return pixelRows_ / 2; }

 private:
  void Average(const uint8_t* image, const HdFrameHeader& header);

  int width_ = 0, height_ = 0;
  TerminalSize size_{0, 0};
  int columns_ = 0, pixelRows_ = 0, left_ = 0, top_ = 0;
  bool clear_ = true;
  std::vector<int> xStart_, yStart_;  // source spans: [start[i], start[i + 1])
  std::vector<uint32_t> sums_;        // one output row of channel sums
  std::vector<uint8_t> pixels_;       // the scaled picture, top row first, RGB
};

}  // namespace lvcam
