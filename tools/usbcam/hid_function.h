// The bridge's HID interface: a vendor-defined collection with feature
// reports 0x87 (4 bytes) and 0x93 (40 bytes), served by the bridge's HID
// command decoder through GET_REPORT and SET_REPORT, and the interrupt IN
// endpoint HID requires, which never has anything to say. Report data
// travels with the report id first, as for every numbered report.
#pragma once

#include <vector>

#include "camera_model.h"
#include "usb_device.h"

namespace lv::usbcam {

inline constexpr uint8_t kHidEndpoint = 0x82;

// The report descriptor (the interface's class descriptor 0x22).
const std::vector<uint8_t>& HidReportDescriptor();

class HidFunction final : public UsbFunction {
 public:
  HidFunction(CameraModel* camera, uint8_t interface) : camera_(camera), interface_(interface) {}

  void WriteDescriptors(ByteWriter* out) const override;
  uint8_t InterfaceCount() const override { return 1; }
  bool OwnsInterface(uint8_t interface) const override { return interface == interface_; }
  bool OwnsEndpoint(uint8_t address) const override { return address == kHidEndpoint; }
  bool Control(const SetupPacket& setup, const uint8_t* data, size_t length,
               std::vector<uint8_t>* in) override;

 private:
  CameraModel* camera_;
  uint8_t interface_;
  uint8_t idle_ = 0;
};

}  // namespace lv::usbcam
