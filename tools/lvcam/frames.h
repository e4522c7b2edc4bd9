// The camera's stream as the frame loops of grab, preview and histogram
// see it: the two frame buffers (allocated once), resume and suspend, and
// waiting for the next raw frame by polling HdGetRawData.
#pragma once

#include <lumenvista/hdcam.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "cli.h"
#include "settings.h"

namespace lvcam {

using Clock = std::chrono::steady_clock;

class FrameStream {
 public:
  FrameStream(std::string_view command, const char* name) : command_(command), name_(name) {}
  ~FrameStream();
  FrameStream(const FrameStream&) = delete;
  FrameStream& operator=(const FrameStream&) = delete;

  // Allocates the buffers and starts the stream. kExitOk or an exit code
  // after a message.
  int Start();

  enum class Wait { kFrame, kTimeout, kStopped, kCancelled, kFailed, kLost };
  // Polls until a new raw frame is in Raw(), `timeout` passes without one,
  // a stop signal arrives, `onEmptyPoll` (run after each poll that found no
  // frame; may be empty) returns false, the library fails (its result in
  // LastResult()) or the platform reports that the stream ended (its errno
  // in StreamError(): ENODEV when the camera was unplugged). Prints
  // nothing; WaitFailure describes the outcome.
  Wait Next(std::chrono::milliseconds timeout, const std::function<bool()>& onEmptyPoll = {});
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
  uint64_t EmptyPolls() const { return emptyPolls_; }
  // When the first and the newest frame arrived.
  Clock::time_point FirstFrameTime() const { return first_; }
  Clock::time_point LastFrameTime() const { return last_; }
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
  uint64_t emptyPolls_ = 0;
  int32_t lastResult_ = 0;
  int32_t streamError_ = 0;
  std::string videoNode_;
  Clock::time_point lastLook_{};
  Clock::time_point first_{};
  Clock::time_point last_{};
};

// Starts `stream` and applies `request` to the running camera. Starting the
// stream switches the region of interest off, so a stored one is switched
// on again unless the request sets the resolution or the region itself.
int StartWithSettings(std::string_view command, const char* name, FrameStream* stream,
                      const SettingRequest& request);

// The exit code and message for a wait that brought no frame.
int WaitFailure(std::string_view command, FrameStream::Wait wait, const FrameStream& stream,
                std::chrono::milliseconds timeout);

// What every command that streams frames reads first: no positional
// argument, --frames N, --timeout and the settings.
struct FrameOptions {
  uint64_t frames = 0;  // the command's default unless --frames is given
  std::chrono::milliseconds timeout{5000};
  SettingRequest settings;
};
// kExitOk, or kExitUsage after a message that names the problem.
int ReadFrameOptions(std::string_view command, const ParsedOptions& options, FrameOptions* read);

// --timeout SECONDS (default 5). Nothing, with `error`, for a bad value.
std::optional<std::chrono::milliseconds> ReadTimeout(const ParsedOptions& options,
                                                     std::string* error);

// The offset of the statistics block of a decoded three-channel image in a
// buffer of `size` bytes; 0 when the header does not describe one that fits.
size_t StatisticsOffset(const uint8_t* image, int32_t size);
// Copies that block out (it need not be aligned in the buffer).
bool ReadStatistics(const uint8_t* image, int32_t size, HdFrameStatistics* statistics);

// "1920x1080" of a header.
std::string_view SizeText(const HdFrameHeader& header, char (&text)[24]);

// Pixel `x` of picture row `row` (0 the top) of an 8-bit three-channel
// image whose first memory row is the bottom of the picture.
inline const uint8_t* PicturePixel(const uint8_t* image, const HdFrameHeader& h, int row, int x) {
  return image + h.headerLength + static_cast<size_t>(h.height - 1 - row) * h.lineBytes +
         static_cast<size_t>(x) * 3;
}

}  // namespace lvcam
