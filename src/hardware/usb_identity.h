// The camera as the USB bus names it: its ids, its release and its product
// string, and the ids as device paths and messages spell them. The camera
// model, the platforms' searches, the simulated camera and the USB rig all
// take them from here.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace lv::hardware {

inline constexpr uint16_t kUsbVendorId = 0xEB1A;
inline constexpr uint16_t kUsbProductId = 0x7585;
inline constexpr uint16_t kUsbRelease = 0x0722;  // bcdDevice: release 7.22
inline constexpr const char* kProductName = "Lumenvista HD";

namespace usb_identity_internal {

// Writes the four hex digits of `id` at `at`.
template <size_t N>
constexpr void PutHex(std::array<char, N>& text, size_t at, uint16_t id, bool upper) {
  const char* digits = upper ? "0123456789ABCDEF" : "0123456789abcdef";
  for (size_t i = 0; i < 4; ++i) text[at + i] = digits[(id >> (12 - 4 * i)) & 0xF];
}

constexpr std::array<char, 17> DeviceKey() {
  std::array<char, 17> key{'v', 'i', 'd', '_', 0, 0, 0, 0, '&', 'p', 'i', 'd', '_'};
  PutHex(key, 4, kUsbVendorId, false);
  PutHex(key, 13, kUsbProductId, false);
  return key;
}
inline constexpr std::array<char, 17> kDeviceKey = DeviceKey();

constexpr std::array<char, 13> IdText() {
  std::array<char, 13> text{'0', 'x', 0, 0, 0, 0, ':', '0', 'x'};
  PutHex(text, 2, kUsbVendorId, true);
  PutHex(text, 9, kUsbProductId, true);
  return text;
}
inline constexpr std::array<char, 13> kIdText = IdText();

}  // namespace usb_identity_internal

// "vid_eb1a&pid_7585": how the system's device paths name the camera, in
// lower case.
inline constexpr std::string_view kDeviceKey{usb_identity_internal::kDeviceKey.data(),
                                             usb_identity_internal::kDeviceKey.size()};
// "0xEB1A:0x7585": how the library's messages name it.
inline constexpr std::string_view kUsbIdText{usb_identity_internal::kIdText.data(),
                                             usb_identity_internal::kIdText.size()};

}  // namespace lv::hardware
