// What is known of one frame besides its bytes: the one record of a
// frame's facts from the device to the application. A source fills what
// the device tells; the library adds the frames lost before it when the
// frame is taken. The extension's LvFrameInfo is made from it in one
// place (api/ext_exports.cpp).
#pragma once

#include <cstdint>

#include "platform/guid.h"

namespace lv::platform {

struct FrameFacts {
  uint32_t sequence = 0;    // the device's frame counter (wraps at 2^32)
  int64_t timestampNs = 0;  // CLOCK_MONOTONIC time the device finished the frame
  Guid subtype;             // the frame's format
  bool damaged = false;     // the device marked the frame as in error
  // Frames lost since the frame taken before this one: sequence gaps,
  // frames replaced before anyone took them, frames that could not be
  // converted or came marked as damaged. 0 from a source.
  uint32_t dropped = 0;
};

}  // namespace lv::platform
