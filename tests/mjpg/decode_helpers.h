// Decoding through exact-size buffers: the frame is copied into a heap block
// of exactly its length and the destination is exactly height x row length,
// so AddressSanitizer reports any read or write past either.
#pragma once

#include <cstdint>
#include <vector>

#include "mjpg/mjpg_decoder.h"

namespace lv::mjpg::testing {

struct Decoded {
  DecodeStatus status;
  std::vector<uint8_t> pixels;  // height x row length, prefilled with fill
};

inline Decoded DecodeExact(const std::vector<uint8_t>& jpeg, int width, int height,
                           SimdLevel level = BestSimdLevel(), uint8_t fill = 0xAA,
                           RowWorkers* workers = nullptr) {
  static MjpgDecoder decoder;  // large; one per process as one per capture object
  decoder.SetSimdLevel(level);
  std::vector<uint8_t> frame(jpeg.begin(), jpeg.end());
  Decoded d;
  d.pixels.assign(OutputRowBytes(width) * static_cast<size_t>(height), fill);
  d.status = decoder.Decode(frame.empty() ? nullptr : frame.data(), frame.size(), width, height,
                            d.pixels.data(), d.pixels.size(), workers);
  return d;
}

// Pixel (x, y) of the picture, y counted from the top.
inline const uint8_t* PixelAt(const Decoded& d, int width, int height, int x, int y) {
  return &d.pixels[OutputRowBytes(width) * static_cast<size_t>(height - 1 - y) +
                   3 * static_cast<size_t>(x)];
}

}  // namespace lv::mjpg::testing
