// Exact-size images for the imaging tests: every pixel block is allocated
// with precisely the bytes its header describes, so that AddressSanitizer
// reports any read or write past it.
#pragma once

#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "cpu/simd.h"
#include "imaging/frame_header.h"

namespace lv::test {

// A header with its pixels in a block of their own.
struct TestImage {
  HdFrameHeader header{};
  std::vector<uint8_t> pixels;

  TestImage(int width, int height, int channels, int bits = 8) {
    FillFrameHeader(&header, width, height, channels, bits, sizeof(HdFrameHeader), 0, 0, 0);
    pixels.resize(static_cast<size_t>(width) * height * channels * bits / 8);
  }
  ImageRef Ref() { return ImageRef{&header, pixels.data()}; }
  uint8_t& At(int x, int y, int k = 0) {
    return pixels[(static_cast<size_t>(y) * header.width + x) * header.channels + k];
  }
  uint16_t Sample16(size_t index) const {
    uint16_t v;
    std::memcpy(&v, &pixels[2 * index], 2);
    return v;
  }
  void SetSample16(size_t index, uint16_t v) { std::memcpy(&pixels[2 * index], &v, 2); }
};

// A frame buffer: the header at byte 0 and the pixels at headerLength, in
// one block of exactly headerLength + pixel bytes (+ extra).
struct FrameBuffer {
  std::vector<uint8_t> bytes;
  int headerLength;

  FrameBuffer(int width, int height, int channels, int bits = 8, int headerLength_ = 512,
              size_t extra = 0)
      : headerLength(headerLength_) {
    bytes.resize(headerLength + static_cast<size_t>(width) * height * channels * bits / 8 + extra);
    FillBlockHeader(bytes.data(), width, height, channels, bits, headerLength,
                    bytes.data() + headerLength, 0, 0);
  }
  void* Block() { return bytes.data(); }
  HdFrameHeader* Header() { return reinterpret_cast<HdFrameHeader*>(bytes.data()); }
  uint8_t* Pixels() { return bytes.data() + headerLength; }
  size_t PixelBytes() const { return bytes.size() - headerLength; }
  uint8_t& At(int x, int y, int k = 0) {
    const HdFrameHeader* h = reinterpret_cast<const HdFrameHeader*>(bytes.data());
    return Pixels()[static_cast<size_t>(y) * h->lineBytes + static_cast<size_t>(x) * h->channels +
                    k];
  }
};

// The plain path and each vector level this processor runs, for the tests
// that hold every path to the plain one's bytes; a level the machine lacks
// is left out, so the test still runs the others.
inline std::vector<SimdLevel> MachineLevels() {
  std::vector<SimdLevel> levels{SimdLevel::kScalar};
  for (const SimdLevel level : {SimdLevel::kAvx2, SimdLevel::kAvx512}) {
    if (SupportedSimdLevel(level) == level) levels.push_back(level);
  }
  return levels;
}

inline const char* LevelName(SimdLevel level) {
  return level == SimdLevel::kAvx512 ? "avx512" : level == SimdLevel::kAvx2 ? "avx2" : "scalar";
}

inline void FillRandom(std::vector<uint8_t>& bytes, uint32_t seed, size_t from = 0) {
  std::mt19937 rng(seed);
  for (size_t i = from; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(rng());
}

}  // namespace lv::test
