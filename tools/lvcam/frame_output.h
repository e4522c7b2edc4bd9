// Frames on standard output, for a pipe into a player or an encoder: MJPG
// frames as the camera sent them (a stream of JPEG images, which carries
// no rate: the reader is told it with -framerate), any other format as
// the decoded picture in YUV4MPEG2, whose header tells the size and the
// camera's frame rate. Both are what `ffplay -` and `ffmpeg -i -`
// recognise without options.
#pragma once

#include <lumenvista/hdcam.h>

#include <cstdint>
#include <string>
#include <vector>

#include "frame_rate.h"
#include "frames.h"

struct SwsContext;

namespace lvcam {

class FrameOutput {
 public:
  FrameOutput() = default;
  ~FrameOutput();
  FrameOutput(const FrameOutput&) = delete;
  FrameOutput& operator=(const FrameOutput&) = delete;

  // The rate the decoded frames are written at (set before the first).
  void SetRate(FrameRate rate) { rate_ = rate; }

  enum class Result { kWritten, kClosed, kFailed };
  // Writes the newest frame of `stream` (decoded into its Image() unless
  // it came as MJPG). `problem` describes a failure.
  Result Write(FrameStream* stream, const char* name, std::string* problem);
  // Whether the frames of this stream go out as they came (no decode).
  static bool AsDelivered(const FrameStream& stream) {
    return stream.Info().fourcc == LV_FOURCC_MJPG;
  }

 private:
  bool Prepare(const HdFrameHeader& header, uint32_t fourcc, std::string* problem);
  Result WriteDecoded(FrameStream* stream, std::string* problem);
  Result WriteAll(const uint8_t* data, size_t size, std::string* problem);

  FrameRate rate_;
  std::vector<uint8_t> bytes_;  // the delivered frame, or the YUV4MPEG2 frame
  // The conversion of the decoded pictures, made at the first of them.
  SwsContext* scale_ = nullptr;
  int width_ = 0, height_ = 0;
  int format_ = 0;      // AVPixelFormat: 4:2:2 or 4:4:4 planes
  std::string header_;  // the stream's header, until it is written
  uint8_t* planes_[4] = {};
  int strides_[4] = {};
};

}  // namespace lvcam
