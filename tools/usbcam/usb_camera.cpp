/*
 * Prepares the simulated world and wires the camera together. PrepareWorld has to run before a
 * UsbCamera is built, because the camera model reads the clock in its constructor. The functions
 * point to the one camera model and so share its state.
 */
#include "usb_camera.h"

#include "hardware/usb_identity.h"
#include "sim/devices/event_log.h"
#include "sim/devices/faults.h"
#include "sim/devices/virtual_time.h"

namespace lv::usbcam {

void PrepareWorld(const RigSettings& settings, bool log) {
  // The device models alone: a real clock, the event log when asked for,
  // and the faults the settings arm.
  sim::SetVirtualTime(false);
  sim::Log().Clear();
  sim::Log().SetEnabled(log);
  // Faults left from an earlier setup would otherwise fire beside the new ones.
  sim::ClearFaults();
  for (const RigFault& f : settings.faults) sim::ArmFault(f.name, f.count, f.skip);
}

void DrainEvents(std::FILE* out) {
  const std::vector<std::string> events = sim::Log().Events();
  if (events.empty()) return;
  // Cleared even when there is no output, so undelivered lines do not pile up.
  sim::Log().Clear();
  if (out == nullptr) return;
  for (const std::string& e : events) {
    std::fputs(e.c_str(), out);
    std::fputc('\n', out);
  }
  std::fflush(out);
}

UsbCamera::UsbCamera(const RigSettings& settings)
    : camera_(settings), video_(&camera_, settings, 0) {
  std::vector<UsbFunction*> functions = {&video_};
  if (settings.hid) {
    hid_ = std::make_unique<HidFunction>(&camera_, 2);
    functions.push_back(hid_.get());
  }
  // The device gets plain pointers; the functions stay owned by this object.
  device_ = std::make_unique<UsbDevice>(
      DeviceIdentity{hardware::kUsbVendorId, hardware::kUsbProductId, hardware::kUsbRelease,
                     hardware::kProductName, settings.serial},
      std::move(functions));
}

}  // namespace lv::usbcam
