// The scene the simulated camera films: smooth colour ramps that drift a
// little with every frame, toned by the sensor's registers, with the
// frame's signature at the start of every row and a mark that shows at a
// glance which way up a picture of it is. All integer arithmetic, so a
// frame can be made again exactly from its number and sensor settings.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "sim/devices/sensor_state.h"

namespace lv::sim {

class Scene {
 public:
  // Sets up frame `number` of camera `camera` (tables are rebuilt,
  // buffers reused). Every camera but camera 0 blends a quarter of a
  // colour of its own into the scene, so that pictures of two cameras tell
  // at a glance which filmed them; the mark and the signature stay as
  // they are.
  void Prepare(uint32_t number, int width, int height, const SensorState& sensor, int camera = 0);
  int Width() const { return width_; }
  int Height() const { return height_; }
  // Row y (0 is the top) as R, G, B bytes per pixel.
  void RowRgb(int y, uint8_t* rgb) const;

  // The orientation mark: a square of its own colour in each corner
  // (red top left, with "TOP" in white on it, green top right, blue bottom
  // left, yellow bottom right), toned like the rest of the scene. The left
  // squares start right of the signature. 0 when the frame is too small.
  int MarkSide() const { return markSide_; }
  int MarkLeft() const { return markLeft_; }

 private:
  using Rgb = std::array<uint8_t, 3>;
  // A scene colour as the sensor's settings make it.
  Rgb Toned(int r, int g, int b) const;
  void DrawMark(int y, uint8_t* rgb) const;

  int width_ = 0;
  int height_ = 0;
  uint32_t number_ = 0;
  uint16_t signature_ = 0;
  int saturation_ = 6;
  bool monochrome_ = false;
  std::array<uint8_t, 256> green_{};
  std::vector<uint8_t> red_;   // toned red per column
  std::vector<uint8_t> blue_;  // toned blue per column + row
  std::array<int16_t, 511> spread_{};
  std::array<uint8_t, 256> redTone_{};
  std::array<uint8_t, 256> blueTone_{};
  int markSide_ = 0;
  int markLeft_ = 0;
  int labelScale_ = 1;
  int labelX_ = 0;
  int labelY_ = 0;
  std::array<Rgb, 4> corners_{};  // top left, top right, bottom left, bottom right
  Rgb ink_{};
};

// The frame in a camera format. YUY2 and UYVY rows are top-down with
// studio-range BT.601 luma and the pair's mean chroma; RGB24 is B, G, R
// with the bottom row first. `out` holds FrameBytes of the format.
void WriteYuv422(const Scene& scene, bool uyvy, std::vector<uint8_t>* row, uint8_t* out);
void WriteRgb24(const Scene& scene, std::vector<uint8_t>* row, uint8_t* out);

// Frame `number` of the scene as the camera films it with these sensor
// settings, in the library's layout: width x height x 3 bytes, B, G, R,
// bottom row first. The scene brightens with exposure and analog gain,
// takes its colour balance from channel gains 1 (red) and 3 (blue), follows
// contrast, saturation and gamma selection, and is grey when monochrome is
// on. Every row starts with the frame's 16-bit signature in 16 cells of 8
// black or white pixels (bit 0 first); the corners carry the orientation
// mark (Scene::MarkSide). `camera` tints it as Scene::Prepare does.
void RenderScene(uint32_t number, int width, int height, const SensorState& sensor, uint8_t* bgr,
                 int camera = 0);
// The signature a row of B, G, R pixels carries, or -1 when it has none.
int32_t ReadRowSignature(const uint8_t* bgrRow, int width);
// Whether every row of a frame in the library's layout carries the same
// signature (a torn frame does not); that signature.
bool FrameIsWhole(const uint8_t* bgr, int width, int height, uint32_t* signature = nullptr);

inline constexpr int kSignatureCells = 16;
inline constexpr int kSignatureCellWidth = 8;

}  // namespace lv::sim
