// What is known of one frame besides its bytes: the one record of a
// frame's facts from the device to the application. A source fills what
// the device tells; the library adds the frames lost before it when the
// frame is taken. The extension's LvFrameInfo is made from it in one
// place (api/ext_exports.cpp).
#pragma once

#include <cstdint>

#include "platform/guid.h"

namespace lv::platform {

// What the library last wrote to the sensor: the exposure (tenths of a
// millisecond), the analog gain, the frame size and the resolution index
// it belongs to.
struct SensorSettings {
  int32_t exposure = 0;
  int32_t analogGain = 0;
  int32_t width = 0;
  int32_t height = 0;
  int32_t resolution = -1;
};

struct FrameFacts {
  uint32_t sequence = 0;    // the device's frame counter (wraps at 2^32)
  int64_t timestampNs = 0;  // CLOCK_MONOTONIC time the device finished the frame
  Guid subtype;             // the frame's format
  bool damaged = false;     // the device marked the frame as in error
  // Frames lost since the frame taken before this one: sequence gaps,
  // frames replaced before anyone took them, frames that could not be
  // converted or came marked as damaged. 0 from a source.
  uint32_t dropped = 0;
  // The sensor's settings in force as the frame began, as far as the
  // library wrote them; known only once it wrote any before the frame.
  SensorSettings settings;
  bool settingsKnown = false;
};

}  // namespace lv::platform
