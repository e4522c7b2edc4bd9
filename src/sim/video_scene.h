// The scene the simulated camera films: smooth colour ramps that drift a
// little with every frame, toned by the sensor's registers, with the
// frame's signature at the start of every row. All integer arithmetic, so
// a frame can be made again exactly from its number and sensor settings.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "sim/sensor_state.h"

namespace lv::sim {

class Scene {
 public:
  // Sets up frame `number` (tables are rebuilt, buffers reused).
  void Prepare(uint32_t number, int width, int height, const SensorState& sensor);
  int Width() const { return width_; }
  int Height() const { return height_; }
  // Row y (0 is the top) as R, G, B bytes per pixel.
  void RowRgb(int y, uint8_t* rgb) const;

 private:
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
};

// The frame in a camera format. YUY2 and UYVY rows are top-down with
// studio-range BT.601 luma and the pair's mean chroma; RGB24 is B, G, R
// with the bottom row first. `out` holds FrameBytes of the format.
void WriteYuv422(const Scene& scene, bool uyvy, std::vector<uint8_t>* row, uint8_t* out);
void WriteRgb24(const Scene& scene, std::vector<uint8_t>* row, uint8_t* out);

inline constexpr int kSignatureCells = 16;
inline constexpr int kSignatureCellWidth = 8;

}  // namespace lv::sim
