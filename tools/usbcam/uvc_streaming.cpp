/*
 * Builds the camera's offer and settles stream parameters against it. CameraStreaming makes the
 * spec; ParseStreamingControl turns the host's bytes into a proposal, Negotiate fits that to the
 * spec, and WriteStreamingControl lays a control out as bytes again. FormatOf and FrameOf then
 * look up what a negotiated control selected. Format and frame indexes count from 1, with 0
 * meaning none chosen, so each lookup subtracts one.
 */
#include "uvc_streaming.h"

#include <algorithm>
#include <cstring>

namespace lv::usbcam {
namespace {

// The order fixes the frame indexes: 1 is 1920 x 1080, the default, and 2 is 1280 x 720.
constexpr uint16_t kSizes[][2] = {{1920, 1080}, {1280, 720}};
// bmFramingInfo: the device toggles FID and sets EOF.
constexpr uint8_t kFramingFidEof = 0x03;

uint16_t Le16(const uint8_t* p) {
  return static_cast<uint16_t>(p[0] | p[1] << 8);
}
uint32_t Le32(const uint8_t* p) {
  // Each byte is widened before shifting, since a top byte of 0x80 or more shifted by 24 would not
  // fit a signed int.
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
         static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}
void PutLe16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}
void PutLe32(uint8_t* p, uint32_t v) {
  PutLe16(p, static_cast<uint16_t>(v));
  PutLe16(p + 2, static_cast<uint16_t>(v >> 16));
}

FormatSpec Format(StreamFormat format, int fps) {
  FormatSpec spec;
  spec.format = format;
  for (const auto& size : kSizes) {
    FrameSpec frame;
    frame.width = size[0];
    frame.height = size[1];
    // YUY2 frames are 2 bytes a pixel; an MJPG frame is never larger than
    // the same picture at 3.
    const uint32_t perPixel = format == StreamFormat::kYuy2 ? 2 : 3;
    // At 1920 x 1080 this gives 4147200 bytes for YUY2 and 6220800 for MJPG.
    frame.maxFrameBytes = static_cast<uint32_t>(size[0]) * size[1] * perPixel;
    // 30 fps becomes 333333 units of 100 ns, rounded down. Zero or negative fps counts as 1, which
    // avoids dividing by zero.
    frame.intervals = {static_cast<uint32_t>(10000000 / std::max(fps, 1))};
    spec.frames.push_back(frame);
  }
  return spec;
}

// Needs at least one interval. Zero means no preference and gets the first. Of 333333 and 400000,
// a request for 390000 picks 400000, being 10000 away rather than 56667; a tie keeps the earlier
// entry.
uint32_t NearestInterval(const FrameSpec& frame, uint32_t asked) {
  uint32_t best = frame.intervals.front();
  if (asked == 0) return best;
  for (uint32_t i : frame.intervals) {
    const uint32_t d = i > asked ? i - asked : asked - i;
    const uint32_t bestD = best > asked ? best - asked : asked - best;
    if (d < bestD) best = i;
  }
  return best;
}

}  // namespace

StreamingSpec CameraStreaming(StreamFormat defaultFormat, int fps, uint32_t payloadSize,
                              int mjpgQuality) {
  StreamingSpec spec;
  spec.formats = {Format(StreamFormat::kYuy2, fps), Format(StreamFormat::kMjpg, fps)};
  // These numbers follow the order of the formats list above and must change with it.
  spec.defaultFormat = defaultFormat == StreamFormat::kYuy2 ? 1 : 2;
  spec.payloadSize = payloadSize;
  spec.clockFrequency = 48000000;
  // Scales percent to the 0..10000 range, so 85 becomes 8500; clamping first keeps the product
  // within 16 bits.
  spec.compQuality = static_cast<uint16_t>(std::clamp(mjpgQuality, 0, 100) * 100);
  return spec;
}

StreamingControl ParseStreamingControl(const uint8_t* bytes, size_t length) {
  // Copying into a zeroed block lets the fixed offsets below be read whatever the length: a
  // 26-byte proposal leaves the clock frequency and everything after it at 0.
  uint8_t b[kStreamingControlSize] = {};
  std::memcpy(b, bytes, std::min(length, sizeof b));
  StreamingControl c;
  c.hint = Le16(b);
  c.formatIndex = b[2];
  c.frameIndex = b[3];
  c.frameInterval = Le32(b + 4);
  c.keyFrameRate = Le16(b + 8);
  c.pFrameRate = Le16(b + 10);
  c.compQuality = Le16(b + 12);
  c.compWindowSize = Le16(b + 14);
  c.delay = Le16(b + 16);
  c.maxVideoFrameSize = Le32(b + 18);
  c.maxPayloadTransferSize = Le32(b + 22);
  c.clockFrequency = Le32(b + 26);
  c.framingInfo = b[30];
  c.preferredVersion = b[31];
  c.minVersion = b[32];
  c.maxVersion = b[33];
  return c;
}

// The buffer must hold kStreamingControlSize bytes; the offsets mirror those in
// ParseStreamingControl.
void WriteStreamingControl(const StreamingControl& c, uint8_t* b) {
  PutLe16(b, c.hint);
  b[2] = c.formatIndex;
  b[3] = c.frameIndex;
  PutLe32(b + 4, c.frameInterval);
  PutLe16(b + 8, c.keyFrameRate);
  PutLe16(b + 10, c.pFrameRate);
  PutLe16(b + 12, c.compQuality);
  PutLe16(b + 14, c.compWindowSize);
  PutLe16(b + 16, c.delay);
  PutLe32(b + 18, c.maxVideoFrameSize);
  PutLe32(b + 22, c.maxPayloadTransferSize);
  PutLe32(b + 26, c.clockFrequency);
  b[30] = c.framingInfo;
  b[31] = c.preferredVersion;
  b[32] = c.minVersion;
  b[33] = c.maxVersion;
}

StreamingControl Negotiate(const StreamingSpec& spec, const StreamingControl& asked) {
  StreamingControl c;
  c.hint = asked.hint;
  // Zero or an index past the list falls back to the default, which is not checked itself and so
  // must be a valid index in the spec.
  c.formatIndex = asked.formatIndex >= 1 && asked.formatIndex <= spec.formats.size()
                      ? asked.formatIndex
                      : spec.defaultFormat;
  const FormatSpec& format = spec.formats[c.formatIndex - 1u];
  c.frameIndex =
      asked.frameIndex >= 1 && asked.frameIndex <= format.frames.size() ? asked.frameIndex : 1;
  const FrameSpec& frame = format.frames[c.frameIndex - 1u];
  c.frameInterval = NearestInterval(frame, asked.frameInterval);
  // Other formats keep quality 0. The key frame rate, window size, delay and version fields also
  // stay 0, whatever the host asked.
  if (format.format == StreamFormat::kMjpg) c.compQuality = spec.compQuality;
  c.maxVideoFrameSize = frame.maxFrameBytes;
  c.maxPayloadTransferSize = spec.payloadSize;
  c.clockFrequency = spec.clockFrequency;
  c.framingInfo = kFramingFidEof;
  return c;
}

StreamingControl DefaultStreaming(const StreamingSpec& spec) {
  StreamingControl asked;
  asked.hint = 1;  // the frame interval is the one to keep
  asked.formatIndex = spec.defaultFormat;
  asked.frameIndex = 1;
  return Negotiate(spec, asked);
}

// Expects a control from Negotiate; a freshly constructed one has index 0 and would reach outside
// the list.
const FormatSpec& FormatOf(const StreamingSpec& spec, const StreamingControl& control) {
  return spec.formats[control.formatIndex - 1u];
}

const FrameSpec& FrameOf(const StreamingSpec& spec, const StreamingControl& control) {
  return FormatOf(spec, control).frames[control.frameIndex - 1u];
}

}  // namespace lv::usbcam
