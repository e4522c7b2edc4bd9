// The simulated HID class driver and the bridge's HID interface. Feature
// reports sent to the bridge's interface are the bridge's HID commands
// (hid_commands.h, which also writes the hid.set and hid.get event lines
// and takes the hid.set and hid.get faults); the driver refuses a report
// the interface does not list, a length that report does not have, and a
// handle opened without read and write access.
//
// Event lines written here:
//   hid.open <path> <access, 8 hex digits> <share>      an open that worked
//   hid.open <path> failed
//   hid.close <path>
// Faults taken here:
//   hid.enumerate    the interface list cannot be read
//   hid.open         the next open fails
#include <cstdio>
#include <map>

#include "hardware/usb_identity.h"
#include "platform/hid.h"
#include "sim/bridge_internal.h"
#include "sim/devices/event_log.h"
#include "sim/devices/faults.h"
#include "sim/world.h"

namespace lv::sim {
namespace bridge_internal {
namespace {

using platform::HidHandle;

struct OpenHandle {
  size_t iface = 0;
  uint32_t access = 0;
  uint64_t generation = 0;
};

class SimHid final : public platform::Hid {
 public:
  void Reset() {
    std::lock_guard lock(mutex_);
    handles_.clear();
  }

  bool EnumeratePresent(std::vector<std::string>* paths) override {
    if (paths == nullptr || TakeFault("hid.enumerate")) return false;
    World& w = TheWorld();
    std::lock_guard lock(w.mutex);
    paths->clear();
    for (const auto& iface : w.options.hidInterfaces) paths->push_back(iface.path);
    return true;
  }

  HidHandle Open(const std::string& path, uint32_t access, uint32_t share) override {
    World& w = TheWorld();
    std::lock_guard lock(w.mutex);
    const auto& list = w.options.hidInterfaces;
    size_t index = list.size();
    for (size_t i = 0; i < list.size(); ++i) {
      if (list[i].path == path) {
        index = i;
        break;
      }
    }
    if (index == list.size() || !list[index].openable || TakeFault("hid.open")) {
      Record("hid.open " + path + " failed");
      return platform::kInvalidHidHandle;
    }
    char flags[16];
    std::snprintf(flags, sizeof flags, "%08x", access);
    Record("hid.open " + path + " " + flags + " " + std::to_string(share));
    std::lock_guard handles(mutex_);
    const HidHandle handle = next_++;
    handles_[handle] = OpenHandle{index, access, w.generation};
    return handle;
  }

  void Close(HidHandle handle) override {
    World& w = TheWorld();
    std::lock_guard lock(w.mutex);
    std::lock_guard handles(mutex_);
    auto it = handles_.find(handle);
    if (it == handles_.end()) return;
    if (it->second.generation == w.generation &&
        it->second.iface < w.options.hidInterfaces.size()) {
      Record("hid.close " + w.options.hidInterfaces[it->second.iface].path);
    }
    handles_.erase(it);
  }

  bool GetAttributes(HidHandle handle, platform::HidAttributes* attributes) override {
    World& w = TheWorld();
    std::lock_guard lock(w.mutex);
    const SimHidInterface* iface = Find(w, handle, nullptr);
    if (iface == nullptr || attributes == nullptr) return false;
    attributes->vendorId = iface->vendorId;
    attributes->productId = iface->productId;
    attributes->versionNumber = hardware::kUsbRelease;
    return true;
  }

  bool GetCaps(HidHandle handle, platform::HidCaps* caps) override {
    World& w = TheWorld();
    std::lock_guard lock(w.mutex);
    const SimHidInterface* iface = Find(w, handle, nullptr);
    if (iface == nullptr || caps == nullptr || !iface->describable) return false;
    *caps = platform::HidCaps{};
    caps->featureReportLength = iface->featureReports.empty() ? 0 : HidCommands::kBlockLength;
    caps->numberFeatureValueCaps = static_cast<uint16_t>(iface->featureReports.size());
    return true;
  }

  bool GetButtonCaps(HidHandle handle, platform::HidReportType type,
                     std::vector<platform::HidCapability>* caps) override {
    (void)type;
    World& w = TheWorld();
    std::lock_guard lock(w.mutex);
    const SimHidInterface* iface = Find(w, handle, nullptr);
    if (iface == nullptr || caps == nullptr || !iface->describable) return false;
    caps->clear();
    return true;
  }

  bool GetValueCaps(HidHandle handle, platform::HidReportType type,
                    std::vector<platform::HidCapability>* caps) override {
    World& w = TheWorld();
    std::lock_guard lock(w.mutex);
    const SimHidInterface* iface = Find(w, handle, nullptr);
    if (iface == nullptr || caps == nullptr || !iface->describable) return false;
    caps->clear();
    if (type != platform::HidReportType::kFeature) return true;
    uint16_t usage = 1;
    for (uint8_t id : iface->featureReports) {
      caps->push_back(platform::HidCapability{id, 0xFF00, usage++});
    }
    return true;
  }

  bool SetFeature(HidHandle handle, const uint8_t* buffer, uint32_t length) override {
    if (buffer == nullptr || length == 0) return false;
    World& w = TheWorld();
    std::lock_guard lock(w.mutex);
    return w.hid.SetFeature(buffer, length, Usable(w, handle, buffer[0], length) != nullptr);
  }

  bool GetFeature(HidHandle handle, uint8_t* buffer, uint32_t length) override {
    if (buffer == nullptr || length == 0) return false;
    World& w = TheWorld();
    std::lock_guard lock(w.mutex);
    return w.hid.GetFeature(buffer, length, Usable(w, handle, buffer[0], length) != nullptr);
  }

 private:
  // The interface behind a handle of this generation, or null.
  const SimHidInterface* Find(World& w, HidHandle handle, uint32_t* access) {
    std::lock_guard lock(mutex_);
    auto it = handles_.find(handle);
    if (it == handles_.end() || it->second.generation != w.generation ||
        it->second.iface >= w.options.hidInterfaces.size()) {
      return nullptr;
    }
    if (access != nullptr) *access = it->second.access;
    return &w.options.hidInterfaces[it->second.iface];
  }

  // The bridge interface behind a handle that may carry this report.
  const SimHidInterface* Usable(World& w, HidHandle handle, uint8_t report, uint32_t length) {
    uint32_t access = 0;
    const SimHidInterface* iface = Find(w, handle, &access);
    const uint32_t readWrite = platform::kAccessRead | platform::kAccessWrite;
    if (iface == nullptr || !iface->bridge || (access & readWrite) != readWrite) return nullptr;
    bool listed = false;
    for (uint8_t id : iface->featureReports) listed = listed || id == report;
    if (!listed) return nullptr;
    if (length != HidCommands::ReportLength(report)) return nullptr;
    return iface;
  }

  std::mutex mutex_;  // guards the handles (inside the world lock when both are taken)
  std::map<HidHandle, OpenHandle> handles_;
  HidHandle next_ = 0x100;
};

SimHid& TheHid() {
  static SimHid hid;
  return hid;
}

}  // namespace

void ResetHid() {
  TheHid().Reset();
}

}  // namespace bridge_internal

platform::Hid* HidDevices() {
  return &bridge_internal::TheHid();
}

}  // namespace lv::sim
