// The capture layer's service: the one capture object of the library with
// its video graph, the newest-frame record the graph delivers into, the
// sample grabber's callback, the frame callback's thread, and the
// operations through which the registry and the camera drive them.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <vector>

#include <memory>

#include "capture/frame_callback.h"
#include "capture/newest_frame.h"
#include "platform/platform.h"
#include "platform/video.h"

namespace lv {
class RowWorkers;
}

namespace lv::bridge {
class BridgeControl;
}

namespace lv::capture {

// The format a stream asks the device for besides its size: a subtype and
// a frame interval (100 ns units); a null subtype or a zero interval keeps
// the device's current one.
struct FormatChoice {
  Guid subtype;
  int64_t frameInterval = 0;
};

// One format the camera's device offers.
struct StreamFormat {
  Guid subtype;
  int32_t width = 0;
  int32_t height = 0;
  std::vector<int64_t> frameIntervals;  // 100 ns units, shortest first
};

// A stream's format besides its size: the subtype and the frame interval
// (100 ns units; 0 when the device names none).
struct StreamInUse {
  Guid subtype;
  int64_t frameInterval = 0;
};

class VideoCapture;

class CaptureService {
 public:
  // Reaches the devices through `platform` and opens `bridge` anew for each
  // new capture object; both outlive the service.
  CaptureService(const platform::Platform& platform, bridge::BridgeControl& bridge);
  // Stops a stream still running: its thread delivers into the record.
  ~CaptureService();
  CaptureService(const CaptureService&) = delete;
  CaptureService& operator=(const CaptureService&) = delete;

  // Looks for the first video input device whose display name contains
  // "vid_eb1a&pid_7585" and copies that name (at most `limit` characters
  // and a terminating zero) into `name`. 0 when found, -1 otherwise.
  // Creates the capture object (opening bridge control first) when none
  // exists.
  int32_t Open(char* name, int limit);
  // Stores the window the next graph build uses. 0.
  int32_t SetWindow(platform::WindowHandle window);
  // Creates the capture object when none exists, builds the preview graph
  // and runs it: 0 when a run was requested now, 1 when nothing was built.
  int32_t Start();
  // Stops the graph and destroys the capture object.
  void Stop();
  // Rebuilds the stream at the new frame size (and the chosen format where
  // the device offers it at that size). Does nothing without a capture
  // object.
  void SetResolution(int width, int height, const FormatChoice& choice = {});
  // The formats of the device a stream would use (the running graph's,
  // else the device found as the stream would find it). False when there
  // is no device or it lists none.
  bool ListFormats(std::vector<StreamFormat>* formats);
  // The format the capture object's running stream was started in
  // (`running`), or the one a stream started now at this frame size would
  // ask the device for: the device's own, in the chosen subtype and
  // interval where the device offers them at that size. False when there
  // is no device or it tells no format.
  bool FormatInUse(int width, int height, const FormatChoice& choice, bool running,
                   StreamInUse* format);
  // Converts the newest frame to bottom-up blue-green-red rows at
  // `destination`, which holds `capacity` bytes: 0 when a frame was taken,
  // 1 when there was no new frame, when it would not fit (it then stays
  // for a later grab), or when it could not be converted whole (it is then
  // consumed). Never writes past `capacity`. 1 without a capture object.
  // The conversion shares the frame's rows with `workers` when given. On
  // 0, `facts` (may be null) receives the frame's sequence, time, subtype
  // and the frames lost before it. `pick` says which of the frames waiting
  // is taken (see NewestFrame).
  int32_t Grab(uint8_t* destination, size_t capacity, RowWorkers* workers = nullptr,
               FrameFacts* facts = nullptr, NewestFrame::Pick pick = NewestFrame::Pick::kNewest);
  // How many frames may wait to be taken (see NewestFrame::SetQueueLength).
  bool SetQueueLength(int frames) { return record_.SetQueueLength(frames); }
  int QueueLength() const { return record_.QueueLength(); }
  // The sensor's settings were written (see NewestFrame::NoteSensorSettings).
  void NoteSensorSettings(const platform::SensorSettings& settings) {
    record_.NoteSensorSettings(settings);
  }
  void ForgetSensorSettings() { record_.ForgetSensorSettings(); }
  // The frame callback (see FrameCallback): installed in place of any
  // other; false when its thread cannot be started.
  bool SetFrameCallback(const CallbackTarget& target) { return frameCallback_.Set(target); }
  // Removed without waiting for a call under way; the result waits for it
  // (see FrameCallback::Clear).
  FrameCallback::Removal ClearFrameCallback() { return frameCallback_.Clear(); }
  // The frame the last successful grab took, as the device delivered it
  // (see NewestFrame::CopyTaken).
  NewestFrame::Take CopyTaken(uint8_t* destination, size_t capacity, size_t* length);
  // The errno that ended the capture object's stream by itself (ENODEV:
  // the device went away, also when a start found no device), or 0 while
  // it runs, before it starts and without a capture object.
  int StreamError();
  // Gives a stream just started time to settle: `milliseconds` through the
  // platform's clock, cut short when the stream ends by itself meanwhile
  // (nothing is left to settle then).
  void Settle(int milliseconds);
  // Sleeps until a new frame waits (see NewestFrame::WaitForFrame).
  // Returns at once (kInterrupted) without a capture object.
  NewestFrame::Wait WaitFrame(std::chrono::steady_clock::time_point deadline, uint64_t* seen);
  // While on, waits for a frame return at once: a change of cameras must
  // not wait for a call that waits for a frame.
  void InterruptWaits(bool on);
  // Whether a capture object exists.
  bool Exists() const { return object_ != nullptr; }
  // Whether the capture object's last device search (Open, or the start of
  // a stream) listed the video input devices and found no camera among
  // them; false without a capture object, or when the devices could not be
  // listed.
  bool DeviceMissing() const;

  // The record the streaming thread delivers into, and the callback it
  // delivers through (tests and benchmarks hand frames over directly).
  NewestFrame& Record() { return record_; }
  platform::ISampleGrabberCB* Callback() { return &callback_; }

 private:
  VideoCapture& EnsureObject();

  const platform::Platform& platform_;
  bridge::BridgeControl& bridge_;
  // Made before the capture object and so destroyed after it: a graph
  // still running delivers into them until it is stopped.
  NewestFrame record_;
  GrabberCallback callback_{record_};
  // Destroyed before the record its thread takes frames from.
  FrameCallback frameCallback_{record_};
  std::unique_ptr<VideoCapture> object_;
  platform::WindowHandle display_ = nullptr;
};

}  // namespace lv::capture
