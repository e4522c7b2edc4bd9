// The grab: the newest frame, converted by its subtype into the library's
// frame layout (B, G, R per pixel, bottom row first) in the caller's buffer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "capture/newest_frame.h"
#include "platform/debug.h"
#include "platform/platform.h"

namespace lv {
class RowWorkers;
}

namespace lv::capture {

class MjpgWorkspace;

// What a grab keeps between calls; one per capture object.
struct GrabWorkspace {
  // What cannot be converted is reported to `debug` (may be null), which
  // outlives the workspace.
  explicit GrabWorkspace(platform::DebugOutput* debug);
  ~GrabWorkspace();
  GrabWorkspace(const GrabWorkspace&) = delete;
  GrabWorkspace& operator=(const GrabWorkspace&) = delete;

  std::unique_ptr<MjpgWorkspace> mjpg;
  // The UYVY notice is shown once per capture object.
  bool uyvyShown = false;
  // Frames that could not be converted, which come with every frame of a
  // damaged stream: the first of a run is reported, the rest counted.
  platform::RepeatedFailure conversionFailures;
};

// Bytes the grab writes for a frame of this format (for MJPG, rows spaced
// by width x 3 rounded up to 4); 0 when the format is not one the grab
// converts (unknown subtype, no size).
size_t GrabOutputBytes(const FrameFormat& format);

// 0 when a frame was taken and converted into `destination`; 1 when none
// was waiting, when its output would not fit `capacity` (the frame then
// stays waiting), or when it could not be converted whole (too few bytes
// for its format, a subtype the grab does not know, an MJPG frame that does
// not decode to its end; such a frame is consumed). Nothing is written
// past `capacity`; on 1 the destination is untouched unless a damaged MJPG
// frame had begun to decode.
// With `workers` (may be null) the conversion shares the rows among them,
// and the MJPG decoder a frame's restart intervals.
// On 0, `facts` (may be null) receives what is known of the frame; a frame
// that could not be converted counts as lost for the next one.
// The frame comes from `record`; the UYVY notice is shown in the
// platform's message box. `pick` says which of the frames waiting is taken.
int32_t GrabNewestFrame(NewestFrame& record, const platform::Platform& platform,
                        uint8_t* destination, size_t capacity, GrabWorkspace& workspace,
                        RowWorkers* workers = nullptr, FrameFacts* facts = nullptr,
                        NewestFrame::Pick pick = NewestFrame::Pick::kNewest);

}  // namespace lv::capture
