// The grab against whatever a device might hand over: the format recorded
// for the stream (subtype, width, height, any sign), the frame's bytes and
// the caller's capacity. The destination is exactly `capacity` bytes, so
// a write past it, or a read past the frame, is a sanitizer report.
//
// Input: byte 0 subtype, bytes 1-2 width, 3-4 height (little-endian,
// signed), byte 5 capacity as a share of the output, then the frame.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "api/library.h"
#include "capture/capture.h"
#include "capture/frame_grab.h"
#include "capture/newest_frame.h"
#include "platform/video.h"

namespace {

const lv::platform::Guid kSubtypes[] = {lv::platform::kSubtypeYuy2, lv::platform::kSubtypeUyvy,
                                        lv::platform::kSubtypeRgb24, lv::platform::kSubtypeMjpg,
                                        lv::platform::kFormatVideoInfo /* not a subtype */};

int16_t Signed16(const uint8_t* p) {
  return static_cast<int16_t>(p[0] | p[1] << 8);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace lv::capture;
  static lv::Library library;
  static CaptureService& capture = []() -> CaptureService& {
    char name[1024];
    (void)library.Capture().Open(name, 1023);
    return library.Capture();
  }();
  if (size < 6) return 0;
  FrameFormat format;
  format.subtype = kSubtypes[data[0] % 5];
  format.width = Signed16(data + 1) % 2000;  // keeps the sign, bounds the output
  format.height = Signed16(data + 3) % 600;
  capture.Record().SetFormat(format);

  // The frame in a buffer of its own exact size.
  std::vector<uint8_t> frame(data + 6, data + size);
  (void)capture.Callback()->BufferCB(0, frame.data(), static_cast<int32_t>(frame.size()));

  const size_t output = GrabOutputBytes(format);
  const size_t capacity = data[5] >= 128 ? output : output * data[5] / 128;
  std::vector<uint8_t> destination(capacity);
  uint8_t none = 0;
  (void)capture.Grab(capacity != 0 ? destination.data() : &none, capacity);
  return 0;
}
