// The capture layer: the one process-wide capture object with its video
// graph, and the free functions through which the registry and the camera
// drive it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/video.h"

namespace lv {
class RowWorkers;
}

namespace lv::capture {

// Looks for the first video input device whose display name contains
// "vid_eb1a&pid_7585" and copies that name (at most `limit` characters and
// a terminating zero) into `name`. 0 when found, -1 otherwise. Creates the
// capture object (opening bridge control first) when none exists.
int32_t CaptureOpen(char* name, int limit);
// Stores the window the next graph build uses. 0.
int32_t CaptureSetWindow(platform::WindowHandle window);
// Creates the capture object when none exists, builds the preview graph and
// runs it: 0 when a run was requested now, 1 when nothing was built.
int32_t CaptureStart();
// Stops the graph and destroys the capture object.
void CaptureStop();
// Rebuilds the stream at the new frame size. Does nothing without a
// capture object.
void CaptureSetResolution(int width, int height);
// Converts the newest frame to bottom-up blue-green-red rows at
// `destination`, which holds `capacity` bytes: 0 when a frame was taken, 1
// when there was no new frame, when it would not fit (it then stays for a
// later grab), or when it could not be converted whole (it is then
// consumed). Never writes past `capacity`. 1 without a capture object.
// The conversion shares the frame's rows with `workers` when given.
int32_t CaptureGrabFrame(uint8_t* destination, size_t capacity, RowWorkers* workers = nullptr);
// Whether a capture object exists.
bool CaptureExists();
// Back to the state of a new process: no capture object, no display
// window, an empty newest-frame record with delivery on (tests).
void CaptureResetProcessState();

inline constexpr const char* kDeviceKey = "vid_eb1a&pid_7585";

}  // namespace lv::capture
