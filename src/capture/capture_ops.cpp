// The capture service's operations: the one capture object, made on
// demand and destroyed by Stop, and the display window of the next build.
#include <memory>

#include "bridge/bridge_control.h"
#include "capture/capture.h"
#include "capture/newest_frame.h"
#include "capture/video_capture.h"
#include "platform/platform.h"

namespace lv::capture {
namespace {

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

}  // namespace

CaptureService::CaptureService(const platform::Platform& platform, bridge::BridgeControl& bridge)
    : platform_(platform), bridge_(bridge) {}

CaptureService::~CaptureService() {
  Stop();
}

VideoCapture& CaptureService::EnsureObject() {
  if (!object_) {
    // Each new capture object reopens bridge control first.
    (void)bridge_.Open();
    object_ = std::make_unique<VideoCapture>(platform_, record_, &callback_);
  }
  return *object_;
}

int32_t CaptureService::Open(char* name, int limit) {
  return EnsureObject().FindDevice(name, limit);
}

int32_t CaptureService::SetWindow(platform::WindowHandle window) {
  display_ = window;
  return 0;
}

int32_t CaptureService::Start() {
  return EnsureObject().Start(display_);
}

void CaptureService::Stop() {
  if (!object_) return;
  object_->StopGraph();
  object_->Teardown();
  object_.reset();
  // Its streams are over: the next object starts without an ended one.
  record_.ForgetStreamEnd();
}

void CaptureService::SetResolution(int width, int height, const FormatChoice& choice) {
  if (object_) object_->SetResolution(width, height, choice);
}

bool CaptureService::ListFormats(std::vector<StreamFormat>* formats) {
  if (formats == nullptr) return false;
  formats->clear();
  return Guarded(false, [&] {
    if (object_) return object_->ListFormats(formats);
    return ListDeviceFormats(*platform_.com, formats);
  });
}

bool CaptureService::FormatInUse(int width, int height, const FormatChoice& choice, bool running,
                                 StreamInUse* format) {
  if (format == nullptr) return false;
  return Guarded(false, [&] {
    if (object_) return object_->FormatInUse(width, height, choice, running, format);
    return DeviceFormatInUse(*platform_.com, width, height, choice, format);
  });
}

int32_t CaptureService::Grab(uint8_t* destination, size_t capacity, RowWorkers* workers,
                             FrameFacts* facts, NewestFrame::Pick pick) {
  // The decoder workspace and the UYVY notice belong to the object; with no
  // object there is no stream to take a frame from.
  if (!object_) return 1;
  return object_->Grab(destination, capacity, workers, facts, pick);
}

NewestFrame::Take CaptureService::CopyTaken(uint8_t* destination, size_t capacity, size_t* length) {
  return record_.CopyTaken(destination, capacity, length);
}

int CaptureService::StreamError() {
  if (!object_) return 0;
  return record_.StreamError();
}

void CaptureService::Settle(int milliseconds) {
  record_.SleepUnlessEnded(*platform_.clock, milliseconds);
}

NewestFrame::Wait CaptureService::WaitFrame(std::chrono::steady_clock::time_point deadline,
                                            uint64_t* seen) {
  if (!object_) return NewestFrame::Wait::kInterrupted;
  return record_.WaitForFrame(deadline, seen);
}

void CaptureService::InterruptWaits(bool on) {
  record_.InterruptWaits(on);
}

bool CaptureService::DeviceMissing() const {
  return object_ != nullptr && object_->DeviceMissing();
}

}  // namespace lv::capture
