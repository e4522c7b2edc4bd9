// Attaching to the device, the stream's lifecycle, the frame size, raw
// frames into the application's receive buffer, and the region of interest.
#include <algorithm>

#include "camera/lumenvista_camera.h"
#include "capture/capture.h"
#include "imaging/crop.h"

namespace lv {

LumenvistaCamera::~LumenvistaCamera() {
  if (deviceState_ == DeviceState::kStreaming) Suspend();
  // What this camera chose for its frames goes with it. A callback call
  // under way is not waited for: it may be calling the library, which
  // waits for the change that destroys the camera.
  (void)services_.capture.ClearFrameCallback();
  (void)services_.capture.SetQueueLength(1);
  services_.capture.ForgetSensorSettings();
}

bool LumenvistaCamera::SetQueueLength(int frames) {
  return services_.capture.SetQueueLength(frames);
}

int LumenvistaCamera::QueueLength() const {
  return services_.capture.QueueLength();
}

bool LumenvistaCamera::SetFrameCallback(const capture::CallbackTarget& target) {
  return services_.capture.SetFrameCallback(target);
}

capture::FrameCallback::Removal LumenvistaCamera::ClearFrameCallback() {
  return services_.capture.ClearFrameCallback();
}

void LumenvistaCamera::NoteSensorSettings() const {
  const ResolutionEntry& row = CurrentResolution();
  platform::SensorSettings s;
  s.exposure = exposure_.value;
  s.analogGain = analogGain_.value;
  s.width = row.width;
  s.height = row.height;
  s.resolution = resolution_.value;
  services_.capture.NoteSensorSettings(s);
}

int32_t LumenvistaCamera::Attach(std::string devicePath) {
  devicePath_ = std::move(devicePath);
  productId_ = hardware::kUsbProductId;
  vendorId_ = hardware::kUsbVendorId;
  bcdDevice_ = hardware::kUsbRelease;
  Prepare();
  return 0;
}

int32_t LumenvistaCamera::MatchDevicePath(std::string devicePath) {
  (void)devicePath;
  return HD_E_UNSUPPORTED;
}

int32_t LumenvistaCamera::Prepare() {
  return 0;
}

int32_t LumenvistaCamera::Resume() {
  // A stream that ended by itself still holds the device it was started on
  // (its nodes, the bridge connection made with it): the new one starts
  // from the device as it is now.
  capture::CaptureService& capture = services_.capture;
  if (capture.StreamError() != 0) capture.Stop();
  (void)capture.Start();
  deviceState_ = DeviceState::kStreaming;
  // A camera that goes meanwhile leaves nothing to wait for.
  capture.Settle(hardware::settle::kStreamStartMs);
  SetAnaloggain(analogGain_.value);
  SetResolution(resolution_.value, 1);
  return 0;
}

int32_t LumenvistaCamera::Suspend() {
  services_.capture.Stop();
  deviceState_ = DeviceState::kStopped;
  return 0;
}

int32_t LumenvistaCamera::SetDisplayHWND(platform::WindowHandle window) {
  (void)services_.capture.SetWindow(window);
  return 0;
}

int32_t LumenvistaCamera::SetResolution(int32_t index, int32_t flag) {
  (void)flag;
  if (index < resolution_.minimum || index > resolution_.maximum - 1) return HD_E_ARGUMENT;
  const ResolutionEntry& row = kResolutionTable[static_cast<size_t>(index)];
  resolution_.value = static_cast<uint16_t>(index);
  // Before the stream restarts: its first frames are of the new size.
  NoteSensorSettings();
  // With no capture object the next resume sends the size.
  if (services_.capture.Exists()) {
    services_.capture.SetResolution(row.width, row.height, formatChoice_);
  }
  roiEnabled_ = 0;
  return 0;
}

bool LumenvistaCamera::FormatInUse(capture::StreamInUse* format) const {
  const ResolutionEntry& row = CurrentResolution();
  return services_.capture.FormatInUse(row.width, row.height, formatChoice_, Streams(), format);
}

bool LumenvistaCamera::ListFormats(std::vector<capture::StreamFormat>* formats) {
  return services_.capture.ListFormats(formats);
}

capture::NewestFrame::Take LumenvistaCamera::TakenBytes(uint8_t* destination, size_t capacity,
                                                        size_t* length) {
  return services_.capture.CopyTaken(destination, capacity, length);
}

int32_t LumenvistaCamera::GetRawData(void* buffer, int32_t size) {
  // The Hd grab always took the newest frame; those before it are lost.
  const int32_t result = GrabRaw(buffer, size, nullptr, capture::NewestFrame::Pick::kNewest);
  // The Hd function knows no stopped stream: it has no new frame.
  return result == kNotStreaming ? int32_t{HD_E_NO_FRAME} : result;
}

bool LumenvistaCamera::Streams() const {
  return deviceState_ == lv::DeviceState::kStreaming && services_.capture.Exists() &&
         services_.capture.StreamError() == 0;
}

int32_t LumenvistaCamera::GrabWithFacts(void* buffer, int32_t size, platform::FrameFacts* facts) {
  return GrabRaw(buffer, size, facts, capture::NewestFrame::Pick::kOldest);
}

int32_t LumenvistaCamera::GrabRaw(void* buffer, int32_t size, platform::FrameFacts* facts,
                                  capture::NewestFrame::Pick pick) {
  if (buffer == nullptr || size < static_cast<int32_t>(receiveSize_)) return HD_E_ARGUMENT;
  if (fixedWaits_) Sleep(kFixedWaitMs);
  if (!services_.capture.Exists()) return kNotStreaming;
  const int32_t result = TakeRawFrame(buffer, size, facts, pick);
  // A frame from before the end is still handed out; after it, the end.
  if (result == HD_E_NO_FRAME && !Streams()) return kNotStreaming;
  return result;
}

int32_t LumenvistaCamera::Wait(void* buffer, int32_t size,
                               std::chrono::steady_clock::time_point deadline,
                               platform::FrameFacts* facts) {
  if (buffer == nullptr || size < static_cast<int32_t>(receiveSize_)) return HD_E_ARGUMENT;
  if (deviceState_ != DeviceState::kStreaming || !services_.capture.Exists()) {
    return kNotStreaming;
  }
  uint64_t seen = 0;
  for (;;) {
    switch (services_.capture.WaitFrame(deadline, &seen)) {
      case capture::NewestFrame::Wait::kTimedOut:
        return HD_E_NO_FRAME;
      case capture::NewestFrame::Wait::kInterrupted:
        return kWaitInterrupted;
      case capture::NewestFrame::Wait::kEnded:
        return kNotStreaming;
      case capture::NewestFrame::Wait::kFrame:
        break;
    }
    // A frame that could not be converted is counted as lost; the next one
    // is waited for in the time that is left. A newer frame is there at
    // once when converting takes longer than a frame interval, so the time
    // is checked here too, or a stream of bad frames would never let go.
    if (TakeRawFrame(buffer, size, facts, capture::NewestFrame::Pick::kOldest) == 0) return 0;
    if (std::chrono::steady_clock::now() >= deadline) return HD_E_NO_FRAME;
  }
}

int32_t LumenvistaCamera::TakeRawFrame(void* buffer, int32_t size, platform::FrameFacts* info,
                                       capture::NewestFrame::Pick pick) {
  const ResolutionEntry& row = CurrentResolution();
  const int depth = rawDepth_.value;
  auto* block = static_cast<uint8_t*>(buffer);
  uint8_t* pixels = block + headerLength_;
  if (services_.capture.Grab(pixels, static_cast<size_t>(size) - headerLength_, &workers_, info,
                             pick) != 0) {
    return HD_E_NO_FRAME;
  }
  FillBlockHeader(block, row.width, row.height, 3, depth, static_cast<int>(headerLength_), pixels,
                  resolution_.value, 0);
  if (roiEnabled_ != 0) {
    // The region is fitted to the current resolution whenever it is
    // enabled, and switching the resolution disables it: it lies inside
    // this frame.
    (void)CropToRegion(ImageRef{static_cast<HdFrameHeader*>(buffer), pixels}, roiX_, roiY_,
                       roiWidth_, roiHeight_);
  }
  return 0;
}

bool LumenvistaCamera::SetWorkers(int count, const char* threadName) {
  return workers_.SetCount(count, threadName);
}

int32_t LumenvistaCamera::SetRoi(int32_t x, int32_t y, int32_t width, int32_t height) {
  StoreRoiInFrame(x, y, width, height);
  roiEnabled_ = 1;
  return 0;
}

void LumenvistaCamera::StoreRoiInFrame(int32_t x, int32_t y, int32_t width, int32_t height) {
  const ResolutionEntry& row = CurrentResolution();
  const int32_t w = row.width;
  const int32_t h = row.height;
  x = std::clamp(x, 0, w - 8);
  y = std::clamp(y, 0, h - 8);
  width = std::max(std::min(width, w), 8);
  height = std::max(std::min(height, h), 8);
  if (x + width > w) width = w - x;
  if (y + height > h) height = h - y;
  x &= ~3;
  y &= ~1;
  width &= ~3;
  height &= ~1;
  roiX_ = static_cast<uint16_t>(x);
  roiY_ = static_cast<uint16_t>(y);
  roiWidth_ = static_cast<uint16_t>(width);
  roiHeight_ = static_cast<uint16_t>(height);
}

void LumenvistaCamera::FitEnabledRoi() {
  // A rectangle taken at the other resolution (enabled again after a
  // switch, or loaded from a set) would not fit the frame: the crop would
  // be skipped while the state says on, and a still armed for the region's
  // size would wait for ever. A rectangle that HdSetRoi stored at this
  // resolution is already held and aligned, and stays as it is.
  if (roiEnabled_ != 0) StoreRoiInFrame(roiX_, roiY_, roiWidth_, roiHeight_);
}

int32_t LumenvistaCamera::GetRoi(int32_t* x, int32_t* y, int32_t* width, int32_t* height) {
  if (x != nullptr) *x = roiX_;
  if (y != nullptr) *y = roiY_;
  if (width != nullptr) *width = roiWidth_;
  if (height != nullptr) *height = roiHeight_;
  return 0;
}

}  // namespace lv
