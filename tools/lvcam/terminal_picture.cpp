/*
 * Scales a bottom-up blue-green-red image down or up to the terminal and writes it as escape
 * sequences. Layout works out the size, position and source spans and sizes the buffers; Render
 * then has Average fill pixels_ and turns each pair of pixel rows into one row of cells. Layout
 * must run before Render for a new frame size, or Render appends nothing. It also sets clear_,
 * which the next Render uses up to wipe the old picture.
 */
#include "terminal_picture.h"

#include <algorithm>
#include <charconv>

namespace lvcam {
namespace {

void AppendNumber(std::string* out, unsigned value) {
  // The largest 32-bit value has 10 digits, so the conversion can't run out of room.
  char digits[12];
  const auto result = std::to_chars(digits, digits + sizeof digits, value);
  out->append(digits, result.ptr);
}

void MoveTo(std::string* out, int row, int column) {
  *out += "\x1b[";
  // Callers count from 0, the terminal from 1: row 0, column 0 is sent as 1;1.
  AppendNumber(out, static_cast<unsigned>(row + 1));
  *out += ';';
  AppendNumber(out, static_cast<unsigned>(column + 1));
  *out += 'H';
}

void AppendColour(std::string* out, const uint8_t* rgb) {
  AppendNumber(out, rgb[0]);
  *out += ';';
  AppendNumber(out, rgb[1]);
  *out += ';';
  AppendNumber(out, rgb[2]);
}

// Span boundaries of `cells` equal parts of `length`, each at least one.
std::vector<int> Spans(int length, int cells) {
  // One more entry than cells, so that cell i ends where i + 1 starts. Length 10 in 4 cells gives
  // 0, 2, 5, 7, 10. With more cells than pixels neighbours can be equal (length 2 in 4 cells: 0,
  // 0, 1, 1, 2), and Average widens those spans to one pixel.
  std::vector<int> start(static_cast<size_t>(cells) + 1);
  for (int i = 0; i <= cells; ++i) {
    start[static_cast<size_t>(i)] =
        static_cast<int>(static_cast<int64_t>(i) * length / std::max(cells, 1));
  }
  return start;
}

}  // namespace

bool TerminalPicture::NeedsLayout(int width, int height, TerminalSize size) const {
  return width != width_ || height != height_ || size.columns != size_.columns ||
         size.rows != size_.rows;
}

void TerminalPicture::Layout(int width, int height, TerminalSize size) {
  width_ = width;
  height_ = height;
  size_ = size;
  // One row for the status line; each cell is two pixels high and about
  // as wide as one of them, so pixels stay square.
  const int maxColumns = std::max(size.columns, 1);
  const int maxPixelRows = std::max(size.rows - 1, 1) * 2;
  int columns = maxColumns;
  // Full width is tried first, then full height if that is too tall. A 640 x 480 frame on 80 x 24
  // would need 60 pixel rows but has 46, so it becomes 61 columns by 46 pixel rows, with left_ 9
  // and top_ 0.
  int pixelRows = static_cast<int>(static_cast<int64_t>(columns) * height / std::max(width, 1));
  if (pixelRows > maxPixelRows) {
    pixelRows = maxPixelRows;
    columns = static_cast<int>(static_cast<int64_t>(pixelRows) * width / std::max(height, 1));
  }
  columns_ = std::clamp(columns, 1, maxColumns);
  // Kept even because Render takes the rows in pairs; an odd last row would have no partner.
  pixelRows_ = std::clamp(pixelRows & ~1, 2, maxPixelRows);
  left_ = (maxColumns - columns_) / 2;
  // Dividing by 4 halves the margin and turns pixel rows into cell rows: 46 available and 38 used
  // leaves 2 rows above.
  top_ = (maxPixelRows - pixelRows_) / 4;
  xStart_ = Spans(width, columns_);
  yStart_ = Spans(height, pixelRows_);
  sums_.assign(static_cast<size_t>(columns_) * 3, 0);
  pixels_.assign(static_cast<size_t>(columns_) * static_cast<size_t>(pixelRows_) * 3, 0);
  clear_ = true;
}

void TerminalPicture::Average(const uint8_t* image, const HdFrameHeader& h) {
  const uint8_t* rows = image + h.headerLength;
  for (int py = 0; py < pixelRows_; ++py) {
    const int y0 = yStart_[static_cast<size_t>(py)];
    // When the picture is enlarged a span can be empty; it then repeats one source row.
    const int y1 = std::max(yStart_[static_cast<size_t>(py) + 1], y0 + 1);
    std::fill(sums_.begin(), sums_.end(), 0u);
    for (int y = y0; y < y1 && y < height_; ++y) {
      // Picture row y (0 the top) is memory row height - 1 - y.
      const uint8_t* row = rows + static_cast<size_t>(height_ - 1 - y) * h.lineBytes;
      uint32_t* sum = sums_.data();
      for (int px = 0; px < columns_; ++px, sum += 3) {
        const int x0 = xStart_[static_cast<size_t>(px)];
        const int x1 = std::max(xStart_[static_cast<size_t>(px) + 1], x0 + 1);
        const uint8_t* p = row + static_cast<size_t>(x0) * 3;
        uint32_t b = 0, g = 0, r = 0;
        for (int x = x0; x < x1 && x < width_; ++x, p += 3) {
          b += p[0];
          g += p[1];
          r += p[2];
        }
        sum[0] += b;
        sum[1] += g;
        sum[2] += r;
      }
    }
    uint8_t* out = pixels_.data() + static_cast<size_t>(py) * static_cast<size_t>(columns_) * 3;
    // Must count the same rows and columns as the summing loops above, or the average comes out
    // too dark or too bright.
    const uint32_t rowsIn = static_cast<uint32_t>(std::min(y1, height_) - y0);
    for (int px = 0; px < columns_; ++px) {
      const int x0 = xStart_[static_cast<size_t>(px)];
      const int x1 = std::min(std::max(xStart_[static_cast<size_t>(px) + 1], x0 + 1), width_);
      const uint32_t count = std::max(rowsIn * static_cast<uint32_t>(x1 - x0), 1u);
      const uint32_t* sum = sums_.data() + static_cast<size_t>(px) * 3;
      // The sums are in memory order, blue first; the output is red first.
      out[px * 3 + 0] = static_cast<uint8_t>(sum[2] / count);  // red
      out[px * 3 + 1] = static_cast<uint8_t>(sum[1] / count);  // green
      out[px * 3 + 2] = static_cast<uint8_t>(sum[0] / count);  // blue
    }
  }
}

void TerminalPicture::Render(const uint8_t* image, const HdFrameHeader& h, std::string_view status,
                             std::string* out) {
  // A line shorter than three bytes per pixel would make Average read past its end.
  if (h.width != width_ || h.height != height_ || h.lineBytes < h.width * 3) return;
  Average(image, h);
  if (clear_) {
    *out += "\x1b[0m\x1b[2J";
    clear_ = false;
  }
  const size_t stride = static_cast<size_t>(columns_) * 3;
  for (int row = 0; row < pixelRows_ / 2; ++row) {
    MoveTo(out, top_ + row, left_);
    const uint8_t* upper = pixels_.data() + static_cast<size_t>(row) * 2 * stride;
    const uint8_t* lower = upper + stride;
    // Colours are sent only where they change. Each row starts afresh because the reset at the end
    // of the previous one cleared both.
    const uint8_t* lastUpper = nullptr;
    const uint8_t* lastLower = nullptr;
    for (int x = 0; x < columns_; ++x, upper += 3, lower += 3) {
      const bool newUpper = lastUpper == nullptr || !std::equal(upper, upper + 3, lastUpper);
      const bool newLower = lastLower == nullptr || !std::equal(lower, lower + 3, lastLower);
      if (newUpper || newLower) {
        *out += "\x1b[";
        if (newUpper) {
          *out += "38;2;";
          AppendColour(out, upper);
        }
        if (newLower) {
          if (newUpper) *out += ';';
          *out += "48;2;";
          AppendColour(out, lower);
        }
        *out += 'm';
        // Both can move on even if only one changed, since the other points at an equal colour.
        lastUpper = upper;
        lastLower = lower;
      }
      *out += "\xe2\x96\x80";  // upper half block
    }
    *out += "\x1b[0m";
  }
  MoveTo(out, size_.rows - 1, 0);
  *out += "\x1b[0m\x1b[7m";
  // Cut to the terminal's width so that a long status doesn't wrap on the last row and scroll the
  // picture.
  const size_t shown = std::min(status.size(), static_cast<size_t>(std::max(size_.columns, 1)));
  out->append(status.substr(0, shown));
  *out += "\x1b[K\x1b[0m";
}

}  // namespace lvcam
