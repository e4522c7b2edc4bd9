// Decoded frames as JPEG in memory, for the web view's picture: libjpeg
// with its buffers kept from frame to frame.
#pragma once

#include <lumenvista/hdcam.h>

#include <cstdint>
#include <memory>
#include <vector>

namespace lvcam {

class JpegWriter {
 public:
  explicit JpegWriter(int quality = 80);
  ~JpegWriter();
  JpegWriter(const JpegWriter&) = delete;
  JpegWriter& operator=(const JpegWriter&) = delete;

  // Encodes a decoded 8-bit three-channel image (first memory row the
  // bottom of the picture) into `out`. False when libjpeg fails.
  bool Encode(const uint8_t* image, const HdFrameHeader& header, std::vector<uint8_t>* out);

 private:
  struct State;
  std::unique_ptr<State> s_;
  int quality_;
  std::vector<uint8_t> row_;
};

}  // namespace lvcam
