// The devices of one category as bridge discovery sees them: names and
// paths read from each device's property bag, and binding a device's
// filter by its path.
#pragma once

#include <array>
#include <cstdint>

#include "platform/com.h"
#include "platform/devices.h"
#include "platform/video.h"

namespace lv::bridge {

struct DeviceList {
  static constexpr int kMaxDevices = 24;
  // Characters kept of a name or path (one more slot holds the terminator
  // in the fixed record this list stands for).
  static constexpr size_t kMaxNameLength = 511;

  int16_t count = 0;
  std::array<platform::WideString, kMaxDevices> friendlyNames;
  // Empty when the device has no path.
  std::array<platform::WideString, kMaxDevices> devicePaths;
};

// Lists the devices of `category` that have a friendly name, at most
// kMaxDevices of them, names and paths cut to kMaxNameLength characters.
// S_OK; E_UNEXPECTED when the category is empty; otherwise the error of the
// step that failed (devices listed before a failing device stay listed).
// The devices are listed through `com`, as is the binding below.
platform::HRESULT EnumerateCategory(platform::ComRuntime& com, const platform::Guid& category,
                                    DeviceList* list);

// The filter of the first device of `category` whose path (or, without a
// path, friendly name) equals `path` exactly. Success with no filter when
// none matches.
platform::HRESULT BindByPath(platform::ComRuntime& com, const platform::Guid& category,
                             const platform::WideString& path,
                             platform::ComPtr<platform::IBaseFilter>* filter);

}  // namespace lv::bridge
