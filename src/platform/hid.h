// HID class access: the present device interfaces, their report
// descriptions, and feature reports.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace lv::platform {

inline constexpr uint32_t kAccessNone = 0;
inline constexpr uint32_t kAccessRead = 0x80000000u;
inline constexpr uint32_t kAccessWrite = 0x40000000u;
inline constexpr uint32_t kShareRead = 0x1;
inline constexpr uint32_t kShareWrite = 0x2;

using HidHandle = intptr_t;
inline constexpr HidHandle kInvalidHidHandle = -1;

struct HidAttributes {
  uint16_t vendorId = 0;
  uint16_t productId = 0;
  uint16_t versionNumber = 0;
};

struct HidCaps {
  uint16_t inputReportLength = 0;
  uint16_t outputReportLength = 0;
  uint16_t featureReportLength = 0;
  uint16_t numberInputButtonCaps = 0;
  uint16_t numberInputValueCaps = 0;
  uint16_t numberOutputButtonCaps = 0;
  uint16_t numberOutputValueCaps = 0;
  uint16_t numberFeatureButtonCaps = 0;
  uint16_t numberFeatureValueCaps = 0;
};

enum class HidReportType { kInput, kOutput, kFeature };

// One button or value capability; the library only looks at the report id.
struct HidCapability {
  uint8_t reportId = 0;
  uint16_t usagePage = 0;
  uint16_t usage = 0;
};

class Hid {
 public:
  virtual ~Hid() = default;
  // Paths of the present HID device interfaces, in enumeration order.
  virtual bool EnumeratePresent(std::vector<std::string>* paths) = 0;
  // kInvalidHidHandle on failure. `overlapped` false: plain blocking I/O.
  virtual HidHandle Open(const std::string& path, uint32_t access, uint32_t share) = 0;
  virtual void Close(HidHandle handle) = 0;
  virtual bool GetAttributes(HidHandle handle, HidAttributes* attributes) = 0;
  // Report descriptions (preparsed data and capabilities).
  virtual bool GetCaps(HidHandle handle, HidCaps* caps) = 0;
  virtual bool GetButtonCaps(HidHandle handle, HidReportType type,
                             std::vector<HidCapability>* caps) = 0;
  virtual bool GetValueCaps(HidHandle handle, HidReportType type,
                            std::vector<HidCapability>* caps) = 0;
  // buffer[0] is the report id.
  virtual bool SetFeature(HidHandle handle, const uint8_t* buffer, uint32_t length) = 0;
  virtual bool GetFeature(HidHandle handle, uint8_t* buffer, uint32_t length) = 0;
};

}  // namespace lv::platform
