// The capture layer's free functions and the process-wide state behind
// them: the one capture object and the display window of the next build.
#include <memory>

#include "bridge/bridge_control.h"
#include "capture/capture.h"
#include "capture/newest_frame.h"
#include "capture/video_capture.h"
#include "platform/platform.h"

namespace lv::capture {
namespace {

struct CaptureState {
  std::unique_ptr<VideoCapture> object;
  platform::WindowHandle display = nullptr;
};

CaptureState& State() {
  // What the capture object uses is made before it, so that at exit it is
  // destroyed first: a stream still running when the process ends is
  // stopped while the platform and the newest frame are whole.
  static CaptureState state = [] {
    (void)platform::Current();
    (void)NewestFrame::Instance();
    (void)FrameCallback::Instance();
    (void)FrameGrabberCallback();
    return CaptureState{};
  }();
  return state;
}

// Runs f with no exception escaping the capture layer: allocation failures
// anywhere below become the operation's failure result.
template <class R, class F>
R Guarded(R failed, F f) noexcept {
  try {
    return f();
  } catch (...) {
    return failed;
  }
}

VideoCapture& EnsureObject() {
  CaptureState& s = State();
  if (!s.object) {
    // Each new capture object reopens bridge control first.
    (void)bridge::BridgeOpen();
    s.object = std::make_unique<VideoCapture>();
  }
  return *s.object;
}

}  // namespace

int32_t CaptureOpen(char* name, int limit) {
  return EnsureObject().FindDevice(name, limit);
}

int32_t CaptureSetWindow(platform::WindowHandle window) {
  State().display = window;
  return 0;
}

int32_t CaptureStart() {
  return EnsureObject().Start(State().display);
}

void CaptureStop() {
  CaptureState& s = State();
  if (!s.object) return;
  s.object->StopGraph();
  s.object->Teardown();
  s.object.reset();
  // Its streams are over: the next object starts without an ended one.
  NewestFrame::Instance().ForgetStreamEnd();
}

void CaptureSetResolution(int width, int height, const FormatChoice& choice) {
  if (State().object) State().object->SetResolution(width, height, choice);
}

bool CaptureListFormats(std::vector<StreamFormat>* formats) {
  if (formats == nullptr) return false;
  formats->clear();
  return Guarded(false, [&] {
    if (State().object) return State().object->ListFormats(formats);
    return ListDeviceFormats(formats);
  });
}

bool CaptureStreamInUse(int width, int height, const FormatChoice& choice, bool running,
                        StreamInUse* format) {
  if (format == nullptr) return false;
  return Guarded(false, [&] {
    if (State().object) return State().object->FormatInUse(width, height, choice, running, format);
    return DeviceFormatInUse(width, height, choice, format);
  });
}

int32_t CaptureGrabFrame(uint8_t* destination, size_t capacity, RowWorkers* workers,
                         FrameFacts* facts, NewestFrame::Pick pick) {
  // The decoder workspace and the UYVY notice belong to the object; with no
  // object there is no stream to take a frame from.
  if (!State().object) return 1;
  return State().object->Grab(destination, capacity, workers, facts, pick);
}

bool CaptureSetQueueLength(int frames) {
  return NewestFrame::Instance().SetQueueLength(frames);
}

int CaptureQueueLength() {
  return NewestFrame::Instance().QueueLength();
}

void CaptureNoteSensorSettings(const platform::SensorSettings& settings) {
  NewestFrame::Instance().NoteSensorSettings(settings);
}

bool CaptureSetFrameCallback(const CallbackTarget& target) {
  return FrameCallback::Instance().Set(target);
}

void CaptureClearFrameCallback() {
  FrameCallback::Instance().Clear();
}

void CaptureWaitFrameCallbackStopped() {
  FrameCallback::Instance().WaitStopped();
}

void CaptureForgetSensorSettings() {
  NewestFrame::Instance().ForgetSensorSettings();
}

NewestFrame::Take CaptureCopyTakenFrame(uint8_t* destination, size_t capacity, size_t* length) {
  return NewestFrame::Instance().CopyTaken(destination, capacity, length);
}

int CaptureStreamError() {
  if (!State().object) return 0;
  return NewestFrame::Instance().StreamError();
}

void CaptureSettle(int milliseconds) {
  NewestFrame::Instance().SleepUnlessEnded(milliseconds);
}

NewestFrame::Wait CaptureWaitFrame(std::chrono::steady_clock::time_point deadline, uint64_t* seen) {
  if (!State().object) return NewestFrame::Wait::kInterrupted;
  return NewestFrame::Instance().WaitForFrame(deadline, seen);
}

void CaptureInterruptWaits(bool on) {
  NewestFrame::Instance().InterruptWaits(on);
}

bool CaptureExists() {
  return State().object != nullptr;
}

bool CaptureDeviceMissing() {
  return State().object != nullptr && State().object->DeviceMissing();
}

void CaptureResetProcessState() {
  FrameCallback::Instance().Clear();
  FrameCallback::Instance().WaitStopped();
  CaptureStop();
  State().display = nullptr;
  NewestFrame::Instance().Reset();
}

}  // namespace lv::capture
