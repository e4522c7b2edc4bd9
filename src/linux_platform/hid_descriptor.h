// What a HID report descriptor declares, as the HID interface's report
// descriptions need it: for each input, output and feature item that
// carries data, its report id and first usage; and the length of the
// longest report of each kind. Items are read one at a time with their
// sizes checked against what is left; the global state stack and the
// collections are bounded; a descriptor that breaks a rule is refused as a
// whole rather than half-described.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "platform/hid.h"

namespace lv::platform::linuxos {

struct HidField {
  HidReportType type = HidReportType::kInput;
  HidCapability capability;
  // A one-bit field or an array of selectors: what the report descriptions
  // call a button; every other data field is a value.
  bool button = false;
};

struct HidReportLayout {
  bool valid = false;
  std::vector<HidField> fields;
  // The longest report of each kind, with its report id byte; 0 when the
  // descriptor has no report of that kind.
  uint16_t inputLength = 0;
  uint16_t outputLength = 0;
  uint16_t featureLength = 0;
};

// The longest descriptor and report the kernel's HID core takes.
inline constexpr size_t kMaxHidDescriptor = 4096;
inline constexpr size_t kMaxHidReport = 16384;

HidReportLayout ParseHidReportDescriptor(std::span<const uint8_t> descriptor);

}  // namespace lv::platform::linuxos
