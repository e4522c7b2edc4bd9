// Frames on standard output, for a pipe into a player or an encoder: MJPG
// frames as the camera sent them (a stream of JPEG images), any other
// format as the decoded picture in binary PPM, one image after another.
// Both are what `ffplay -` and `ffmpeg -i -` recognise without options.
#pragma once

#include <lumenvista/hdcam.h>

#include <cstdint>
#include <string>
#include <vector>

#include "frames.h"

namespace lvcam {

class FrameOutput {
 public:
  enum class Result { kWritten, kClosed, kFailed };
  // Writes the newest frame of `stream` (decoded into its Image() unless
  // it came as MJPG). `problem` describes a failure.
  Result Write(FrameStream* stream, const char* name, std::string* problem);
  // Whether the frames of this stream go out as they came (no decode).
  static bool AsDelivered(const FrameStream& stream) {
    return stream.Info().fourcc == LV_FOURCC_MJPG;
  }

 private:
  bool WriteAll(const uint8_t* data, size_t size);
  std::vector<uint8_t> bytes_;  // the delivered frame, or the PPM
};

// Fills `out` (resized once per size) with the binary PPM of a decoded
// 8-bit three-channel image, top row of the picture first.
void EncodePpm(const uint8_t* image, const HdFrameHeader& header, std::vector<uint8_t>* out);

}  // namespace lvcam
