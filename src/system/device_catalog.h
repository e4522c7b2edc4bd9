// The system device enumerator: the devices of each category (listed by
// the platform that found them), their monikers, property bags and filters.
#pragma once

#include <functional>
#include <mutex>
#include <optional>
#include <vector>

#include "platform/cameras.h"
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

  // How the platform lists the cameras of this model among the video
  // input devices, so that a choice among them in force shows the chosen
  // one alone of them (platform/cameras.h). None: nothing is hidden.
  using CameraLister = std::function<std::vector<platform::CameraListing>()>;
  void SetCameraLister(CameraLister lister);
  // The video input devices of the category as the choice in force shows
  // them.
  std::vector<Device> Listed(const Guid& category) const;

 private:
  mutable std::mutex mutex_;
  std::vector<Device> devices_;
  CameraLister lister_;  // guarded by mutex_
};

}  // namespace lv::system
