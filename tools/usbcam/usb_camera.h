// The whole USB camera as the settings make it: the camera model, the
// video function on interfaces 0 and 1, the HID interface on 2 (when the
// settings have one), and the device around them (the camera's USB
// identity, hardware/usb_identity.h).
#pragma once

#include <cstdio>
#include <memory>

#include "camera_model.h"
#include "hid_function.h"
#include "rig_settings.h"
#include "usb_device.h"
#include "uvc_function.h"

namespace lv::usbcam {

// Sets up the simulated world the camera model lives in (real time, the
// event log on when `log`), then arms the settings' faults.
void PrepareWorld(const RigSettings& settings, bool log);

// Writes the event lines recorded since the last call to `out`, one a line.
void DrainEvents(std::FILE* out);

class UsbCamera {
 public:
  explicit UsbCamera(const RigSettings& settings);

  UsbDevice& Device() { return *device_; }
  UvcFunction& Video() { return video_; }
  CameraModel& Model() { return camera_; }

 private:
  CameraModel camera_;
  UvcFunction video_;
  std::unique_ptr<HidFunction> hid_;
  std::unique_ptr<UsbDevice> device_;
};

}  // namespace lv::usbcam
