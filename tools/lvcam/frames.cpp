#include "frames.h"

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

FrameStream::~FrameStream() {
  if (started_) (void)HdSuspendDevice(name_);
}

int FrameStream::Start() {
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
  if (const int32_t rc = HdResumeDevice(name_); rc != HD_OK) {
    return FailCall(command_, "HdResumeDevice", rc);
  }
  started_ = true;
  return kExitOk;
}

FrameStream::Wait FrameStream::Next(std::chrono::milliseconds timeout,
                                    const std::function<bool()>& onEmptyPoll) {
  const Clock::time_point deadline = Clock::now() + timeout;
  while (true) {
    if (StopRequested()) return Wait::kStopped;
    // The library waits 10 ms in every call, which paces this loop.
    const int32_t rc = HdGetRawData(raw_.get(), size_, name_);
    if (rc == HD_OK) {
      last_ = Clock::now();
      if (frames_ == 0) first_ = last_;
      ++frames_;
      return Wait::kFrame;
    }
    if (rc != HD_E_NO_FRAME) {
      lastResult_ = rc;
      return Wait::kFailed;
    }
    ++emptyPolls_;
    // A stream the platform saw end brings no more frames: looked for a
    // few times a second, so an unplugged camera is noticed at once.
    if (const Clock::time_point now = Clock::now();
        now - lastLook_ > std::chrono::milliseconds(100)) {
      lastLook_ = now;
      LvPlatformInfo info;
      if (ReadPlatform(name_, &info) && info.streamError != 0) {
        streamError_ = info.streamError;
        videoNode_ = info.videoNode;
        return Wait::kLost;
      }
    }
    if (onEmptyPoll && !onEmptyPoll()) return Wait::kCancelled;
    if (Clock::now() >= deadline) return Wait::kTimeout;
  }
}

bool FrameStream::Decode(std::string* problem) {
  const int32_t rc = HdDecodeRaw2Image(raw_.get(), image_.get(), name_);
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

double FrameStream::Rate() const {
  if (frames_ < 2) return 0.0;
  const double seconds = std::chrono::duration<double>(last_ - first_).count();
  return seconds > 0 ? static_cast<double>(frames_ - 1) / seconds : 0.0;
}

int StartWithSettings(std::string_view command, const char* name, FrameStream* stream,
                      const SettingRequest& request) {
  uint8_t roiWasOn = 0;
  (void)HdGetRoiState(&roiWasOn, name);
  if (int e = stream->Start(); e != kExitOk) return e;
  if (roiWasOn != 0 && !request.resolution && !request.roi) {
    if (const int32_t rc = HdSetRoiState(1, name); rc != HD_OK) {
      return FailCall(command, "HdSetRoiState", rc);
    }
  }
  return ApplySettings(command, name, request);
}

int WaitFailure(std::string_view command, FrameStream::Wait wait, const FrameStream& stream,
                std::chrono::milliseconds timeout) {
  switch (wait) {
    case FrameStream::Wait::kFrame:
      return kExitOk;
    case FrameStream::Wait::kStopped:
      return Fail(command, kExitInterrupted + StopSignal(),
                  "stopped by signal " + std::to_string(StopSignal()) + " after " +
                      std::to_string(stream.Frames()) + " frames");
    case FrameStream::Wait::kTimeout: {
      char seconds[32];
      std::snprintf(seconds, sizeof seconds, "%.1f", static_cast<double>(timeout.count()) / 1000);
      return Fail(command, kExitTimeout,
                  std::string("no new frame from the camera in ") + seconds + " s (after " +
                      std::to_string(stream.Frames()) + " frames); is it streaming?");
    }
    case FrameStream::Wait::kCancelled:
      return kExitOk;
    case FrameStream::Wait::kLost: {
      const std::string node = stream.VideoNode().empty() ? "the camera" : stream.VideoNode();
      const std::string after = " (after " + std::to_string(stream.Frames()) + " frames)";
      if (stream.StreamError() == ENODEV) {
        return Fail(command, kExitUnplugged,
                    "the camera was unplugged while it streamed" + after + ": " + node +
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

int ReadFrameOptions(std::string_view command, const ParsedOptions& options, FrameOptions* read) {
  if (!options.Positionals().empty()) {
    return Fail(command, kExitUsage, "unexpected argument '" + options.Positionals()[0] + "'");
  }
  std::string error;
  if (const auto* v = options.Value("frames")) {
    const auto n = ParseInteger("frames", *v, 1, 100000000, &error);
    if (!n) return Fail(command, kExitUsage, error);
    read->frames = static_cast<uint64_t>(*n);
  }
  const auto timeout = ReadTimeout(options, &error);
  if (!timeout) return Fail(command, kExitUsage, error);
  read->timeout = *timeout;
  if (ReadSettings(options, &read->settings, &error) != kExitOk) {
    return Fail(command, kExitUsage, error);
  }
  return kExitOk;
}

std::optional<std::chrono::milliseconds> ReadTimeout(const ParsedOptions& options,
                                                     std::string* error) {
  const std::string* text = options.Value("timeout");
  if (text == nullptr) return std::chrono::milliseconds(5000);
  const auto seconds = ParseNumber("timeout", *text, error);
  if (!seconds) return std::nullopt;
  if (*seconds <= 0 || *seconds > 3600) {
    *error = "--timeout: " + *text + " is outside 0..3600 seconds";
    return std::nullopt;
  }
  return std::chrono::milliseconds(std::llround(*seconds * 1000.0));
}

size_t StatisticsOffset(const uint8_t* image, int32_t size) {
  HdFrameHeader h;
  std::memcpy(&h, image, sizeof h);
  if (std::memcmp(h.magic, "QRFM", 4) != 0 || h.processed != 1 || h.channels != 3 ||
      h.headerLength < sizeof h) {
    return 0;
  }
  // The header's dataEnd is an offset or an address depending on the build;
  // the geometry says the same thing in either.
  const size_t end = h.headerLength + static_cast<size_t>(h.height) * h.lineBytes;
  if (h.lineBytes < static_cast<size_t>(h.width) * 3 ||
      end + sizeof(HdFrameStatistics) > static_cast<size_t>(size)) {
    return 0;
  }
  return end;
}

bool ReadStatistics(const uint8_t* image, int32_t size, HdFrameStatistics* statistics) {
  const size_t offset = StatisticsOffset(image, size);
  if (offset == 0) return false;
  std::memcpy(statistics, image + offset, sizeof *statistics);
  return true;
}

std::string_view SizeText(const HdFrameHeader& header, char (&text)[24]) {
  const int n = std::snprintf(text, sizeof text, "%ux%u", static_cast<unsigned>(header.width),
                              static_cast<unsigned>(header.height));
  return std::string_view(text, n > 0 ? static_cast<size_t>(n) : 0);
}

}  // namespace lvcam
