#include "frames.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>

#include "cli.h"
#include "platform_text.h"
#include "session.h"
#include "settings.h"
#include "signals.h"

namespace lvcam {

// Suspends only a stream that Start managed to resume, so an object whose start failed leaves the
// device alone.
FrameStream::~FrameStream() {
  if (started_) (void)HdSuspendDevice(name_);
}

int FrameStream::Start(int queue) {
  size_ = HdRecvMemSize(name_);
  if (size_ <= 0) return FailCall(command_, "HdRecvMemSize", size_);
  raw_.reset(new (std::nothrow) uint8_t[static_cast<size_t>(size_)]);
  image_.reset(new (std::nothrow) uint8_t[static_cast<size_t>(size_)]);
  if (!raw_ || !image_) {
    return Fail(command_, kExitFailure,
                "out of memory for two frame buffers of " + std::to_string(size_) + " bytes");
  }
  // Touch the buffers once so the first frames do not pay for the pages.
  std::memset(raw_.get(), 0, static_cast<size_t>(size_));
  std::memset(image_.get(), 0, static_cast<size_t>(size_));
  // The waits for frames are LvWaitFrame's; the decode's fixed wait would
  // only slow every frame down.
  (void)LvSetFixedWaits(0, name_);
  // Without the memory for a queue the newest frame still comes.
  if (const int32_t rc = LvSetQueueLength(queue, name_); rc != HD_OK) {
    std::fprintf(stderr, "lvcam %.*s: no queue of %d frames (%s): frames may be lost\n",
                 static_cast<int>(command_.size()), command_.data(), queue, ResultText(rc).c_str());
  }
  // Named now: a camera that goes as its stream starts can no longer be asked.
  LvPlatformInfo platform;
  if (ReadPlatform(name_, &platform)) videoNode_ = platform.videoNode;
  if (const int32_t rc = HdResumeDevice(name_); rc != HD_OK) {
    // It was found a moment ago: the library lets go of a camera that went
    // away before its stream was up.
    if (rc == HD_E_NOT_FOUND) {
      streamError_ = ENODEV;
      return WaitFailure(command_, Wait::kLost, *this, {});
    }
    return FailCall(command_, "HdResumeDevice", rc);
  }
  started_ = true;
  return kExitOk;
}

FrameStream::Wait FrameStream::Next(std::chrono::milliseconds timeout,
                                    const std::function<bool()>& onIdle) {
  const Clock::time_point deadline = Clock::now() + timeout;
  while (true) {
    if (StopRequested()) return Wait::kStopped;
    // Short waits, so that signals and keys are seen between frames; the
    // streaming thread wakes the wait as soon as a frame arrives.
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    const int32_t slice = static_cast<int32_t>(std::clamp<int64_t>(left.count(), 0, 100));
    LvFrameInfo info{};
    const int32_t rc = LvWaitFrame(raw_.get(), size_, slice, &info, name_);
    if (rc == HD_OK) {
      if (frames_ == 0) {
        firstNs_ = info.timestampNs;
      } else {
        dropped_ += info.dropped;
      }
      info_ = info;
      ++frames_;
      return Wait::kFrame;
    }
    // A stream that ended by itself says so at once (stopped), with what
    // ended it; a camera that went away during a change is no longer found.
    if (rc == LV_E_STOPPED || rc == HD_E_NOT_FOUND) {
      LvPlatformInfo platform;
      if (ReadPlatform(name_, &platform)) {
        if (platform.streamError != 0) {
          streamError_ = platform.streamError;
          if (platform.videoNode[0] != '\0') videoNode_ = platform.videoNode;
          return Wait::kLost;
        }
      } else if (rc == HD_E_NOT_FOUND) {
        streamError_ = ENODEV;
        return Wait::kLost;
      }
    }
    if (rc != HD_E_NO_FRAME) {
      lastResult_ = rc;
      return Wait::kFailed;
    }
    if (onIdle && !onIdle()) return Wait::kCancelled;
    if (Clock::now() >= deadline) return Wait::kTimeout;
  }
}

bool FrameStream::Decode(std::string* problem) {
  // A kept mode that would turn the picture over is replaced only while
  // the decode runs, so that what reads or keeps the setting sees it as
  // it was.
  const int32_t kept = HdGetFlip(name_);
  const int32_t mode = DecodeFlipMode(kept);
  if (mode != kept) HdSetFlip(mode, name_);
  const int32_t rc = HdDecodeRaw2Image(raw_.get(), image_.get(), name_);
  if (mode != kept) HdSetFlip(kept, name_);
  if (rc != HD_OK) {
    *problem = "HdDecodeRaw2Image failed: " + ResultText(rc);
    return false;
  }
  const HdFrameHeader& h = ImageHeader();
  if (h.bitsPerSample != 8 || StatisticsOffset(image_.get(), size_) == 0) {
    *problem = "the decoded image is not an 8-bit colour image with its statistics";
    return false;
  }
  return true;
}

// One frame spans no time, so the result is 0 until a second arrives.
double FrameStream::Seconds() const {
  return frames_ < 2 ? 0.0 : static_cast<double>(info_.timestampNs - firstNs_) / 1e9;
}

// N frames enclose N - 1 intervals: 31 frames over 1.0 s give 30 per second. Equal timestamps
// yield 0 rather than a division by zero.
double FrameStream::Rate() const {
  const double seconds = Seconds();
  return seconds > 0 ? static_cast<double>(frames_ - 1) / seconds : 0.0;
}

int StartWithSettings(std::string_view command, const char* name, FrameStream* stream,
                      const SettingRequest& request, int queue) {
  uint8_t roiWasOn = 0;
  (void)HdGetRoiState(&roiWasOn, name);
  if (int e = ChooseStreamFormat(command, name, request); e != kExitOk) return e;
  if (int e = stream->Start(queue); e != kExitOk) return e;
  if (roiWasOn != 0 && !request.resolution && !request.roi) {
    if (const int32_t rc = HdSetRoiState(1, name); rc != HD_OK) {
      return FailCall(command, "HdSetRoiState", rc);
    }
  }
  return ApplySettings(command, name, request);
}

int64_t StreamInterval(const char* name) {
  uint32_t fourcc = 0;
  int64_t interval = 0;
  if (LvGetStreamInUse(&fourcc, &interval, name) != HD_OK) return 0;
  if (interval > 0) return interval;
  int32_t width = 0, height = 0;
  if (HdGetRawSize(&width, &height, name) != HD_OK) return 0;
  const int32_t count = LvGetFormatCount(name);
  for (int32_t i = 0; i < count; ++i) {
    LvStreamFormat f{};
    if (LvGetFormat(i, &f, name) != HD_OK) continue;
    if (f.fourcc == fourcc && f.width == width && f.height == height && f.intervalCount > 0) {
      return f.intervals[0];
    }
  }
  return 0;
}

int WaitFailure(std::string_view command, FrameStream::Wait wait, const FrameStream& stream,
                std::chrono::milliseconds timeout) {
  switch (wait) {
    case FrameStream::Wait::kFrame:
      return kExitOk;
    case FrameStream::Wait::kStopped:
      return Fail(command, kExitInterrupted + StopSignal(),
                  "stopped by signal " + std::to_string(StopSignal()) + " after " +
                      FramesText(stream.Frames()));
    case FrameStream::Wait::kTimeout: {
      char seconds[32];
      std::snprintf(seconds, sizeof seconds, "%.1f", static_cast<double>(timeout.count()) / 1000);
      return Fail(command, kExitTimeout,
                  std::string("no new frame from the camera in ") + seconds + " s (after " +
                      FramesText(stream.Frames()) + "); is it streaming?");
    }
    case FrameStream::Wait::kCancelled:
      return kExitOk;
    case FrameStream::Wait::kLost: {
      const std::string node = stream.VideoNode().empty() ? "the camera" : stream.VideoNode();
      const std::string after = " (after " + FramesText(stream.Frames()) + ")";
      if (stream.StreamError() == ENODEV) {
        const std::string when =
            stream.Frames() == 0 ? "as its stream started" : "while it streamed" + after;
        return Fail(command, kExitUnplugged,
                    "the camera was unplugged " + when + ": " + node +
                        " is gone; plug it in again and run the command again");
      }
      return Fail(
          command, kExitFailure,
          "the stream from " + node + " ended: " + std::strerror(stream.StreamError()) + after);
    }
    case FrameStream::Wait::kFailed:
      break;
  }
  return FailCall(command, "HdGetRawData", stream.LastResult());
}

// The option is bound to the caller's variable and written during parsing, so `seconds` must stay
// valid until then.
void AddTimeoutOption(CLI::App* command, double* seconds) {
  command
      ->add_option("--timeout", *seconds, "give up when no frame arrives for this long (default 5)")
      ->type_name("SECONDS")
      ->check(PositiveSeconds(3600));
}

// Rounds to the nearest millisecond: 2.5 becomes 2500, and 0.0004 becomes 0, which still lets Next
// poll once.
std::chrono::milliseconds TimeoutOf(double seconds) {
  return std::chrono::milliseconds(std::llround(seconds * 1000.0));
}

size_t StatisticsOffset(const uint8_t* image, int32_t size) {
  HdFrameHeader h;
  // Copied out so that the fields can be read whatever the buffer's alignment.
  std::memcpy(&h, image, sizeof h);
  if (std::memcmp(h.magic, "QRFM", 4) != 0 || h.processed != 1 || h.channels != 3 ||
      h.headerLength < sizeof h) {
    return 0;
  }
  // The header's dataEnd is an offset or an address depending on the build;
  // the geometry says the same thing in either.
  const size_t end = h.headerLength + static_cast<size_t>(h.height) * h.lineBytes;
  // Rows may be padded but not shorter than width * 3. A statistics block ending exactly at `size`
  // is accepted. Since headerLength is at least the header's size, a valid offset is never 0,
  // which leaves 0 free to mean failure.
  if (h.lineBytes < static_cast<size_t>(h.width) * 3 ||
      end + sizeof(HdFrameStatistics) > static_cast<size_t>(size)) {
    return 0;
  }
  return end;
}

// On false, `statistics` is left untouched.
bool ReadStatistics(const uint8_t* image, int32_t size, HdFrameStatistics* statistics) {
  const size_t offset = StatisticsOffset(image, size);
  if (offset == 0) return false;
  std::memcpy(statistics, image + offset, sizeof *statistics);
  return true;
}

std::string FramesText(uint64_t frames) {
  return std::to_string(frames) + (frames == 1 ? " frame" : " frames");
}

// The view points into the caller's `text` and lives only as long as it. Two ten-digit numbers,
// the x and the terminator need 22 of the 24 bytes.
std::string_view SizeText(const HdFrameHeader& header, char (&text)[24]) {
  const int n = std::snprintf(text, sizeof text, "%ux%u", static_cast<unsigned>(header.width),
                              static_cast<unsigned>(header.height));
  return std::string_view(text, n > 0 ? static_cast<size_t>(n) : 0);
}

}  // namespace lvcam
