// The camera's stream as the frame loops of grab, record, preview,
// histogram and serve see it: the two frame buffers (allocated once),
// resume and suspend, and waiting for the next raw frame with LvWaitFrame,
// which also tells the frame's sequence, time and the frames lost.
#pragma once

#include <lumenvista/hdcam.h>
#include <lumenvista/hdcam_ext.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "cli.h"

namespace lvcam {

using Clock = std::chrono::steady_clock;

class FrameStream {
 public:
  FrameStream(std::string_view command, const char* name) : command_(command), name_(name) {}
  ~FrameStream();
  FrameStream(const FrameStream&) = delete;
  FrameStream& operator=(const FrameStream&) = delete;

  // Allocates the buffers and starts the stream with `queue` frames
  // waiting at most (1: only the newest). kExitOk or an exit code after a
  // message (kExitUnplugged when the camera went as it started).
  int Start(int queue = 1);

  enum class Wait { kFrame, kTimeout, kStopped, kCancelled, kFailed, kLost };
  // Waits until a new raw frame is in Raw(), `timeout` passes without one,
  // a stop signal arrives, `onIdle` (run every tenth of a second while no
  // frame comes; may be empty) returns false, the library fails (its result
  // in LastResult()) or the stream ended by itself (kLost, its errno in
  // StreamError(): ENODEV when the camera was unplugged). Prints nothing;
  // WaitFailure describes the outcome.
  Wait Next(std::chrono::milliseconds timeout, const std::function<bool()>& onIdle = {});
  // Decodes Raw() into Image(). Prints nothing: false with the problem.
  bool Decode(std::string* problem);
  int32_t LastResult() const { return lastResult_; }
  int32_t StreamError() const { return streamError_; }
  // The camera's capture node, when the platform names one.
  const std::string& VideoNode() const { return videoNode_; }

  uint8_t* Raw() { return raw_.get(); }
  uint8_t* Image() { return image_.get(); }
  const HdFrameHeader& ImageHeader() const {
    return *reinterpret_cast<const HdFrameHeader*>(image_.get());
  }
  int32_t BufferSize() const { return size_; }
  uint64_t Frames() const { return frames_; }
  // Frames lost since the first one: sequence gaps, frames replaced before
  // they were taken, frames that could not be converted.
  uint64_t Dropped() const { return dropped_; }
  // The newest frame's facts, and the first frame's device time.
  const LvFrameInfo& Info() const { return info_; }
  int64_t FirstTimestampNs() const { return firstNs_; }
  // Seconds between the first and the newest frame, by the device's clock.
  double Seconds() const;
  // Frames per second between the first and the newest frame.
  double Rate() const;

 private:
  std::string_view command_;
  const char* name_;
  int32_t size_ = 0;
  std::unique_ptr<uint8_t[]> raw_;
  std::unique_ptr<uint8_t[]> image_;
  bool started_ = false;
  uint64_t frames_ = 0;
  uint64_t dropped_ = 0;
  int32_t lastResult_ = 0;
  int32_t streamError_ = 0;
  std::string videoNode_;
  LvFrameInfo info_{};
  int64_t firstNs_ = 0;
};

// The frames grab and record keep waiting, so that a disk or an encoder
// that stalls for a moment (a quarter of a second at 30 frames a second)
// loses none: about 4 MB each at 1920x1080 YUY2.
inline constexpr int kBurstQueue = 8;

struct SettingRequest;

// Starts `stream` and applies `request` to the running camera. Starting the
// stream switches the region of interest off, so a stored one is switched
// on again unless the request sets the resolution or the region itself.
int StartWithSettings(std::string_view command, const char* name, FrameStream* stream,
                      const SettingRequest& request, int queue = 1);

// The frame interval of the camera's stream in 100 ns units: the one it
// streams at, else the first its format offers at the current size; 0
// when the device names none.
int64_t StreamInterval(const char* name);

// The exit code and message for a wait that brought no frame.
int WaitFailure(std::string_view command, FrameStream::Wait wait, const FrameStream& stream,
                std::chrono::milliseconds timeout);

// "--timeout SECONDS" (default 5) on `command`, into `seconds`.
void AddTimeoutOption(CLI::App* command, double* seconds);
std::chrono::milliseconds TimeoutOf(double seconds);

// The offset of the statistics block of a decoded three-channel image in a
// buffer of `size` bytes; 0 when the header does not describe one that fits.
size_t StatisticsOffset(const uint8_t* image, int32_t size);
// Copies that block out (it need not be aligned in the buffer).
bool ReadStatistics(const uint8_t* image, int32_t size, HdFrameStatistics* statistics);

// "1 frame", "30 frames".
std::string FramesText(uint64_t frames);

// "1920x1080" of a header.
std::string_view SizeText(const HdFrameHeader& header, char (&text)[24]);

// Pixel `x` of picture row `row` (0 the top) of an 8-bit three-channel
// image whose first memory row is the bottom of the picture.
inline const uint8_t* PicturePixel(const uint8_t* image, const HdFrameHeader& h, int row, int x) {
  return image + h.headerLength + static_cast<size_t>(h.height - 1 - row) * h.lineBytes +
         static_cast<size_t>(x) * 3;
}

}  // namespace lvcam
