/*
 * Builds synthetic camera frames and later checks them for tearing. A Scene is prepared once per
 * frame, which turns the frame number and sensor settings into lookup tables and mark geometry;
 * rows are then generated one at a time from those tables. The two writers pull rows top to bottom
 * and convert each to the output layout, sharing one scratch row. Each row carries the low 16 bits
 * of the frame number, which the readers at the end decode from B, G, R pixels and compare across
 * rows.
 */
#include "sim/devices/video_scene.h"

#include <algorithm>

namespace lv::sim {
namespace {

inline uint8_t Clamp8(int64_t v) {
  return static_cast<uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v));
}

// A triangle wave over 0..255 with period 512: ramps with no jumps, which
// compress well and survive chroma subsampling.
inline uint8_t Triangle(uint32_t t) {
  // The period divides 2^32, so the wave stays continuous when the unsigned position or frame
  // number wraps. Both extremes last two steps: 255 and 256 give 255, and 511 and 512 give 0.
  const uint32_t p = t & 511u;
  return static_cast<uint8_t>(p < 256 ? p : 511 - p);
}

// Rounds down by counting up from zero. ToneTable passes at most 255 * 255, so the loop ends
// within 255 steps.
uint32_t SquareRoot(uint32_t v) {
  uint32_t r = 0;
  while ((r + 1) * (r + 1) <= v) ++r;
  return r;
}

// How the sensor turns a scene level into a pixel level for one channel:
// exposure x analog gain x channel gain (1.0 at the power-on values), then
// contrast around mid grey, then the selected gamma curve.
std::array<uint8_t, 256> ToneTable(const SensorState& s, unsigned channelGain) {
  std::array<uint8_t, 256> table{};
  const uint64_t scale = static_cast<uint64_t>(s.exposure) * s.analogGain * channelGain;
  // The product of the settings that leave a level unchanged; 50 is the neutral channel gain,
  // which Prepare passes for green. Twice the exposure maps level 100 to 200, and levels from 128
  // up saturate at 255.
  constexpr uint64_t kUnity = 20ull * 20ull * 50ull;
  for (int v = 0; v < 256; ++v) {
    const int lit =
        Clamp8(static_cast<int64_t>((static_cast<uint64_t>(v) * scale + kUnity / 2) / kUnity));
    // A contrast of 8 is neutral. At 16, level 100 becomes 128 - 56 = 72; at 0 every level becomes
    // 128.
    const int contrasted = Clamp8(128 + (lit - 128) * static_cast<int>(s.contrast) / 8);
    int out = contrasted;
    // Selection 0 squares the level and darkens mid tones (128 becomes 64), 2 takes the root and
    // brightens them (128 becomes 180), and any other value stays linear. Both curves keep 0 and
    // 255 in place.
    if (s.gamma == 0) {
      out = (contrasted * contrasted + 127) / 255;
    } else if (s.gamma == 2) {
      out = static_cast<int>(SquareRoot(static_cast<uint32_t>(contrasted) * 255u));
    }
    table[static_cast<size_t>(v)] = Clamp8(out);
  }
  return table;
}

// "TOP" in a 5 x 7 font: rows top to bottom, bit 4 the left column.
constexpr uint8_t kLabel[3][7] = {
    {0x1F, 0x04, 0x04, 0x04, 0x04, 0x04, 0x04},  // T
    {0x0E, 0x11, 0x11, 0x11, 0x11, 0x11, 0x0E},  // O
    {0x1E, 0x11, 0x11, 0x1E, 0x10, 0x10, 0x10},  // P
};
constexpr int kLabelColumns = 3 * 5 + 2;  // three glyphs, a column between them
constexpr int kLabelRows = 7;

}  // namespace

// The order matters: Toned reads the tone tables and spread_, so the mark's colours come after
// those and before green_ is tinted in place.
void Scene::Prepare(uint32_t number, int width, int height, const SensorState& sensor, int camera) {
  width_ = std::max(width, 0);
  height_ = std::max(height, 0);
  number_ = number;
  signature_ = static_cast<uint16_t>(number & 0xFFFFu);
  saturation_ = sensor.saturation;
  monochrome_ = sensor.monochrome;
  redTone_ = ToneTable(sensor, sensor.gain1);
  green_ = ToneTable(sensor, 50);
  blueTone_ = ToneTable(sensor, sensor.gain3);
  red_.resize(static_cast<size_t>(width_));
  // Blue is looked up by x + y, so one array of width + height entries serves all rows, each
  // starting one entry later.
  blue_.resize(static_cast<size_t>(width_) + static_cast<size_t>(height_));
  for (int x = 0; x < width_; ++x) {
    red_[static_cast<size_t>(x)] = redTone_[Triangle(static_cast<uint32_t>(x) + 2 * number)];
  }
  for (int k = 0; k < width_ + height_; ++k) {
    blue_[static_cast<size_t>(k)] = blueTone_[Triangle(static_cast<uint32_t>(k) + 3 * number)];
  }
  // Differences between a channel and its luma lie in -255..255, so the index is shifted by 255 to
  // start at zero.
  for (int d = -255; d <= 255; ++d) {
    spread_[static_cast<size_t>(d) + 255] = static_cast<int16_t>(d * saturation_ / 6);
  }
  // The mark: squares of an eighth of the frame's smaller side, the label as
  // large as fits a square with a margin.
  markLeft_ = std::min(kSignatureCells, width_ / kSignatureCellWidth) * kSignatureCellWidth;
  const int side = std::min(width_, height_) / 8;
  // The square must hold the 17-column label with a pixel either side, so the frame's smaller side
  // must be at least 152. The second test keeps the left and right squares from overlapping. At
  // 640 x 480 the side is 60, the left square starts at 128 and the label scale is 2.
  const bool fits = side >= kLabelColumns + 2 && markLeft_ + 2 * side <= width_;
  markSide_ = fits ? side : 0;
  labelScale_ = std::max(side / (kLabelColumns + 5), 1);
  labelX_ = markLeft_ + (side - kLabelColumns * labelScale_) / 2;
  labelY_ = (side - kLabelRows * labelScale_) / 2;
  corners_ = {Toned(230, 40, 40), Toned(40, 200, 60), Toned(40, 70, 230), Toned(230, 210, 40)};
  ink_ = Toned(250, 250, 250);
  // The tint goes into the scene's own tables after the mark's colours were
  // made from them. Camera k's colour has red, green and blue from bits 0,
  // 1 and 2 of k: seven colours, the eighth camera on repeating them.
  if (camera > 0) {
    const int k = (camera - 1) % 7 + 1;
    const auto tint = [](uint8_t v, bool on) {
      // A rounded blend of three parts scene to one part tint: level 100 becomes 139 where the
      // tint's channel is on and 75 where it is off.
      return static_cast<uint8_t>((3 * v + (on ? 255 : 0) + 2) / 4);
    };
    for (uint8_t& v : red_) v = tint(v, (k & 1) != 0);
    for (uint8_t& v : green_) v = tint(v, (k & 2) != 0);
    for (uint8_t& v : blue_) v = tint(v, (k & 4) != 0);
  }
}

// Uses redTone_ and blueTone_, which are indexed by level, rather than red_ and blue_, which are
// indexed by position. Arguments must be 0..255.
Scene::Rgb Scene::Toned(int r, int g, int b) const {
  const int tr = redTone_[static_cast<size_t>(r)];
  const int tg = green_[static_cast<size_t>(g)];
  const int tb = blueTone_[static_cast<size_t>(b)];
  // As RowRgb colours every other pixel.
  const int luma = (77 * tr + 150 * tg + 29 * tb + 128) >> 8;
  if (monochrome_) {
    const auto grey = static_cast<uint8_t>(luma);
    return {grey, grey, grey};
  }
  if (saturation_ == 6) {
    return {static_cast<uint8_t>(tr), static_cast<uint8_t>(tg), static_cast<uint8_t>(tb)};
  }
  // Pointing at the middle entry lets negative differences be used directly as indices.
  const int16_t* spread = spread_.data() + 255;
  return {Clamp8(luma + spread[tr - luma]), Clamp8(luma + spread[tg - luma]),
          Clamp8(luma + spread[tb - luma])};
}

// Paints over a row RowRgb has already filled; rows between the top and bottom squares are left
// alone.
void Scene::DrawMark(int y, uint8_t* rgb) const {
  const bool top = y < markSide_;
  if (!top && y < height_ - markSide_) return;
  const auto fill = [&](int x, int count, const Rgb& c) {
    for (uint8_t* p = rgb + 3 * x; count > 0; --count, p += 3) {
      p[0] = c[0];
      p[1] = c[1];
      p[2] = c[2];
    }
  };
  fill(markLeft_, markSide_, corners_[top ? 0 : 2]);
  fill(width_ - markSide_, markSide_, corners_[top ? 1 : 3]);
  const int row = y - labelY_;
  // Negative rows must be rejected before the division below, which rounds toward zero and would
  // map -1 to the first font row at scale 2.
  if (!top || row < 0 || row >= kLabelRows * labelScale_) return;
  for (int glyph = 0; glyph < 3; ++glyph) {
    const uint8_t bits = kLabel[glyph][row / labelScale_];
    for (int column = 0; column < 5; ++column) {
      if (((bits >> (4 - column)) & 1) == 0) continue;
      // A glyph advances six columns, five of its own and one gap, and each font pixel becomes
      // labelScale_ pixels wide.
      fill(labelX_ + (glyph * 6 + column) * labelScale_, labelScale_, ink_);
    }
  }
}

// Needs a prepared scene, y within the height and room for 3 * Width() bytes. Green depends on the
// row alone, red on the column and blue on their sum, which gives diagonal bands.
void Scene::RowRgb(int y, uint8_t* rgb) const {
  const int g = green_[Triangle(static_cast<uint32_t>(y) + number_)];
  const uint8_t* blue = blue_.data() + y;
  const uint8_t* red = red_.data();
  if (monochrome_) {
    for (int x = 0; x < width_; ++x) {
      const int luma = (77 * red[x] + 150 * g + 29 * blue[x] + 128) >> 8;
      rgb[3 * x] = rgb[3 * x + 1] = rgb[3 * x + 2] = static_cast<uint8_t>(luma);
    }
  } else if (saturation_ == 6) {  // the power-on setting leaves colours as they are
    for (int x = 0; x < width_; ++x) {
      rgb[3 * x] = red[x];
      rgb[3 * x + 1] = static_cast<uint8_t>(g);
      rgb[3 * x + 2] = blue[x];
    }
  } else {
    const int16_t* spread = spread_.data() + 255;  // (c - luma) * saturation / 6
    for (int x = 0; x < width_; ++x) {
      const int r = red[x];
      const int b = blue[x];
      const int luma = (77 * r + 150 * g + 29 * b + 128) >> 8;
      rgb[3 * x] = Clamp8(luma + spread[r - luma]);
      rgb[3 * x + 1] = Clamp8(luma + spread[g - luma]);
      rgb[3 * x + 2] = Clamp8(luma + spread[b - luma]);
    }
  }
  if (markSide_ > 0) DrawMark(y, rgb);
  // The signature is drawn after the toning, so no setting can blur it.
  const int cells = std::min(kSignatureCells, width_ / kSignatureCellWidth);
  for (int cell = 0; cell < cells; ++cell) {
    // Bit 0 is the leftmost cell, so signature 5 makes cells 0 and 2 white.
    const uint8_t level = ((signature_ >> cell) & 1u) != 0 ? 255 : 0;
    std::fill_n(rgb + 3 * cell * kSignatureCellWidth, 3 * kSignatureCellWidth, level);
  }
}

void WriteYuv422(const Scene& scene, bool uyvy, std::vector<uint8_t>* row, uint8_t* out) {
  const int width = scene.Width();
  row->resize(static_cast<size_t>(width) * 3);
  uint8_t* rgb = row->data();
  for (int y = 0; y < scene.Height(); ++y) {
    scene.RowRgb(y, rgb);
    uint8_t* o = out + static_cast<size_t>(y) * static_cast<size_t>(width) * 2;
    for (int x = 0; x + 1 < width; x += 2, o += 4) {
      const uint8_t* p = rgb + 3 * x;
      // White gives 235 and black 16, the ends of the studio range.
      const int y0 = ((66 * p[0] + 129 * p[1] + 25 * p[2] + 128) >> 8) + 16;
      const int y1 = ((66 * p[3] + 129 * p[4] + 25 * p[5] + 128) >> 8) + 16;
      const int r = (p[0] + p[3] + 1) / 2;
      const int g = (p[1] + p[4] + 1) / 2;
      const int b = (p[2] + p[5] + 1) / 2;
      // The weights of each chroma sum to zero, so grey gives exactly 128. Signature cells are an
      // even number of pixels wide, so no pair mixes two cells.
      const int u = ((-38 * r - 74 * g + 112 * b + 128) >> 8) + 128;
      const int v = ((112 * r - 94 * g - 18 * b + 128) >> 8) + 128;
      if (uyvy) {
        o[0] = Clamp8(u), o[1] = Clamp8(y0), o[2] = Clamp8(v), o[3] = Clamp8(y1);
      } else {
        o[0] = Clamp8(y0), o[1] = Clamp8(u), o[2] = Clamp8(y1), o[3] = Clamp8(v);
      }
    }
  }
}

void WriteRgb24(const Scene& scene, std::vector<uint8_t>* row, uint8_t* out) {
  const int width = scene.Width();
  const int height = scene.Height();
  row->resize(static_cast<size_t>(width) * 3);
  uint8_t* rgb = row->data();
  for (int y = 0; y < height; ++y) {
    scene.RowRgb(y, rgb);
    // Row 0 lands last in the buffer, which makes the output bottom-up.
    uint8_t* o = out + static_cast<size_t>(height - 1 - y) * static_cast<size_t>(width) * 3;
    for (int x = 0; x < width; ++x) {
      o[3 * x] = rgb[3 * x + 2];
      o[3 * x + 1] = rgb[3 * x + 1];
      o[3 * x + 2] = rgb[3 * x];
    }
  }
}

void RenderScene(uint32_t number, int width, int height, const SensorState& sensor, uint8_t* bgr,
                 int camera) {
  // Nothing is kept between calls, so equal arguments give equal frames. A zero or negative size
  // writes nothing, because Prepare clamps it to 0.
  Scene scene;
  scene.Prepare(number, width, height, sensor, camera);
  std::vector<uint8_t> row;
  WriteRgb24(scene, &row, bgr);
}

int32_t ReadRowSignature(const uint8_t* bgrRow, int width) {
  if (width < kSignatureCells * kSignatureCellWidth) return -1;
  int32_t signature = 0;
  for (int cell = 0; cell < kSignatureCells; ++cell) {
    // Samples the fifth of a cell's eight pixels, away from edges that scaling or compression may
    // blur.
    const uint8_t* p = bgrRow + 3 * (cell * kSignatureCellWidth + kSignatureCellWidth / 2);
    const bool white = p[0] > 160 && p[1] > 160 && p[2] > 160;
    const bool black = p[0] < 96 && p[1] < 96 && p[2] < 96;
    // Equal only when both are false: a mid-grey or coloured sample means the row carries no
    // signature.
    if (white == black) return -1;
    if (white) signature |= 1 << cell;
  }
  return signature;
}

// Rows are compared only with each other, so vertical order does not matter. Signatures repeat
// every 65536 frames, so rows of frames that far apart look alike. The output is written only on
// success.
bool FrameIsWhole(const uint8_t* bgr, int width, int height, uint32_t* signature) {
  if (width <= 0 || height <= 0) return false;
  const size_t stride = static_cast<size_t>(width) * 3;
  const int32_t first = ReadRowSignature(bgr, width);
  if (first < 0) return false;
  for (int y = 1; y < height; ++y) {
    if (ReadRowSignature(bgr + stride * static_cast<size_t>(y), width) != first) return false;
  }
  if (signature != nullptr) *signature = static_cast<uint32_t>(first);
  return true;
}

}  // namespace lv::sim
