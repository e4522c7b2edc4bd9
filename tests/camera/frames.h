// Frame buffers for camera tests: a raw frame as get raw data leaves it and
// a decode destination, both of the size the camera reports.
#pragma once

#include <cstring>
#include <random>
#include <vector>

#include "camera/lumenvista_camera.h"

namespace lv::test {

constexpr int kBlock = kReportedRecvMemSize;

// A raw frame as get raw data leaves it, in a block of the reported size.
struct RawFrame {
  std::vector<uint8_t> block = std::vector<uint8_t>(kBlock, 0);
  int w = 0, h = 0;

  RawFrame(int width, int height) : w(width), h(height) {
    FillBlockHeader(block.data(), w, h, 3, 8, 512, block.data() + 512, 0, 0);
  }
  uint8_t* Pixel(int x, int y) { return block.data() + 512 + (static_cast<size_t>(y) * w + x) * 3; }
  void Fill(uint8_t b, uint8_t g, uint8_t r) {
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; ++x) {
        uint8_t* p = Pixel(x, y);
        p[0] = b;
        p[1] = g;
        p[2] = r;
      }
    }
  }
  void FillRandom(std::mt19937& rng) {
    for (size_t i = 0; i < static_cast<size_t>(w) * h * 3; ++i) {
      block[512 + i] = static_cast<uint8_t>(rng());
    }
  }
};

struct Decoded {
  std::vector<uint8_t> block = std::vector<uint8_t>(kBlock, 0xEE);
  const HdFrameHeader& Header() const {
    return *reinterpret_cast<const HdFrameHeader*>(block.data());
  }
  const uint8_t* Pixel(int x, int y) const {
    return block.data() + 512 + (static_cast<size_t>(y) * Header().width + x) * 3;
  }
  HdFrameStatistics Stats() const {
    HdFrameStatistics s;
    std::memcpy(&s, block.data() + 512 + static_cast<size_t>(Header().height) * Header().lineBytes,
                sizeof s);
    return s;
  }
};

}  // namespace lv::test
