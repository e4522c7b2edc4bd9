// The system device enumerator: the devices of each category (listed by
// the platform that found them), their monikers, property bags and filters.
#pragma once

#include <functional>
#include <mutex>
#include <optional>
#include <vector>

#include "platform/devices.h"
#include "platform/video.h"

namespace lv::system {

using platform::Guid;
using platform::HRESULT;

struct Device {
  Guid category;
  platform::WideString displayName;
  // Absent properties are left out of the device's property bag.
  std::optional<platform::WideString> friendlyName;
  std::optional<platform::WideString> devicePath;
  // Makes (or hands out) the device's filter.
  std::function<HRESULT(platform::IBaseFilter** filter)> bindFilter;
};

class DeviceCatalog {
 public:
  void Add(Device device);
  // Takes the devices with this display name off the list.
  void Remove(const platform::WideString& displayName);
  void Clear();
  // Removes the devices of one category (the others stay listed).
  void RemoveCategory(const Guid& category);
  std::vector<Device> InCategory(const Guid& category) const;

  // The class factory of the system device enumerator.
  HRESULT CreateEnumerator(const Guid& iid, void** object);

 private:
  mutable std::mutex mutex_;
  std::vector<Device> devices_;
};

}  // namespace lv::system
