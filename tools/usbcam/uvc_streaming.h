// What the video function streams and how a stream is agreed: the formats
// and frames it offers, and the probe/commit block (UVC 1.1, 34 bytes) the
// host proposes and the device answers with the nearest values it has.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace lv::usbcam {

enum class StreamFormat { kYuy2, kMjpg };

struct FrameSpec {
  uint16_t width = 0;
  uint16_t height = 0;
  uint32_t maxFrameBytes = 0;
  std::vector<uint32_t> intervals;  // 100 ns units, the first is the default
};

struct FormatSpec {
  StreamFormat format = StreamFormat::kYuy2;
  std::vector<FrameSpec> frames;  // frame index i + 1
};

struct StreamingSpec {
  std::vector<FormatSpec> formats;  // format index i + 1
  uint8_t defaultFormat = 1;
  uint32_t payloadSize = 0;     // dwMaxPayloadTransferSize
  uint32_t clockFrequency = 0;  // Hz, of the presentation time stamps
  uint16_t compQuality = 0;     // MJPG quality, 0..10000
};

// The offer: YUY2 and MJPG at 1920 x 1080 and 1280 x 720, one frame
// interval for `fps`.
StreamingSpec CameraStreaming(StreamFormat defaultFormat, int fps, uint32_t payloadSize,
                              int mjpgQuality);

inline constexpr size_t kStreamingControlSize = 34;
// UVC 1.0 hosts send the first 26 bytes only.
inline constexpr size_t kStreamingControlSize10 = 26;

struct StreamingControl {
  uint16_t hint = 0;
  uint8_t formatIndex = 0;
  uint8_t frameIndex = 0;
  uint32_t frameInterval = 0;
  uint16_t keyFrameRate = 0;
  uint16_t pFrameRate = 0;
  uint16_t compQuality = 0;
  uint16_t compWindowSize = 0;
  uint16_t delay = 0;
  uint32_t maxVideoFrameSize = 0;
  uint32_t maxPayloadTransferSize = 0;
  uint32_t clockFrequency = 0;
  uint8_t framingInfo = 0;
  uint8_t preferredVersion = 0;
  uint8_t minVersion = 0;
  uint8_t maxVersion = 0;
};

// `length` bytes (fields past it read as 0; at most 34 are looked at).
StreamingControl ParseStreamingControl(const uint8_t* bytes, size_t length);
void WriteStreamingControl(const StreamingControl& control, uint8_t* bytes);

// The device's answer to a proposal: a format or frame it lacks becomes
// the default one, the frame interval the nearest it has; the sizes, the
// clock and the framing are the device's own.
StreamingControl Negotiate(const StreamingSpec& spec, const StreamingControl& asked);
// What GET_DEF answers: the default format at its first frame.
StreamingControl DefaultStreaming(const StreamingSpec& spec);

// The frame a negotiated control names (it always names one).
const FormatSpec& FormatOf(const StreamingSpec& spec, const StreamingControl& control);
const FrameSpec& FrameOf(const StreamingSpec& spec, const StreamingControl& control);

}  // namespace lv::usbcam
