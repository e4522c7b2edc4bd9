#include "bridge/bridge_test_support.h"

#include "platform/devices.h"
#include "sim/world.h"

namespace lv::test {

namespace {

// A video input device with a pin-less filter named `name` whose extra
// interfaces come from `controls`.
void AddVideoDevice(const std::string& path, const std::u16string& name,
                    sim::ControlLookup controls) {
  system::Device device;
  device.category = platform::kCategoryVideoInputDevice;
  device.displayName = platform::Widen("@device:pnp:" + path);
  device.friendlyName = name;
  device.devicePath = platform::Widen(path);
  // Captured by value because the callback outlives this call; Detach hands the filter's reference
  // to the caller.
  device.bindFilter = [name, controls](platform::IBaseFilter** filter) {
    *filter = sim::MakeControlFilter(name, controls).Detach();
    return platform::S_OK;
  };
  sim::Devices().Add(std::move(device));
}

}  // namespace

void AddCameraVideoDevice(const std::string& instance) {
  AddVideoDevice("\\\\?\\usb#vid_eb1a&pid_7585&mi_00#" + instance +
                     "#{65e8773d-8f56-11d0-a3b9-00a0c9223196}\\global",
                 u"Lumenvista HD", &sim::CaptureFilterControl);
}

void AddForeignVideoDevice() {
  AddVideoDevice(
      "\\\\?\\usb#vid_1209&pid_7d00&mi_00#6&77aa&0&0000#{65e8773d-8f56-11d0-a3b9-00a0c9223196}"
      "\\global",
      u"Other Webcam", nullptr);
}

// Any listed video input device counts, even a foreign one.
void EnsureCameraVideoDevice() {
  if (sim::Devices().InCategory(platform::kCategoryVideoInputDevice).empty()) {
    AddCameraVideoDevice();
  }
}

std::string Bytes(const std::vector<uint8_t>& bytes, bool trim) {
  // With trim, 0c 00 gives "[0c]" and all zeros give "[]".
  size_t n = bytes.size();
  while (trim && n > 0 && bytes[n - 1] == 0) --n;
  std::string text = "[";
  text += sim::HexBytes(bytes.data(), n);
  text += ']';
  return text;
}

int32_t BridgeTest::OpenWith(const sim::BridgeWorldOptions& options) {
  sim::ConfigureBridgeWorld(options);
  const int32_t open = Bridge().Open();
  sim::Log().Clear();
  return open;
}

}  // namespace lv::test
