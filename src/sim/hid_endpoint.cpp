// The simulated HID class driver and the bridge's HID interface. The
// bridge answers two feature reports: the command report 0x87 (4 data
// bytes) and the block report 0x93 (40 data bytes). Commands: [0, reg,
// length, 0] reads a register into the answer; [1, 0, 0, 0] waits for a
// block [reg, length, value...] to write; [2, slave, count, 1] reads count
// bytes from the slave into the answer; [3, 0, 0, 0] waits for an I2C
// block [slave, count, completion, bytes...]. A get of the block report
// returns the report id and the 40 answer bytes. Anything else (unknown
// report or command, wrong length, a block nobody waits for, a handle
// opened without read and write access) fails the call.
//
// Event lines written here (buffers in hex with the report id, trailing
// zero bytes left out; recorded when the call returns):
//   hid.open <path> <access, 8 hex digits> <share>      an open that worked
//   hid.open <path> failed
//   hid.close <path>
//   hid.set <length> [<buffer>]              a set-feature; " failed" appended when it fails
//   hid.get <length> [<buffer returned>]     a get-feature; "hid.get <length> failed"
// Faults taken here:
//   hid.enumerate    the interface list cannot be read
//   hid.open         the next open fails
//   hid.set, hid.get the next set- or get-feature fails
#include <cstdio>
#include <cstring>
#include <map>

#include "platform/hid.h"
#include "sim/bridge_internal.h"
#include "sim/event_log.h"
#include "sim/faults.h"
#include "sim/world.h"

namespace lv::sim {
namespace bridge_internal {
namespace {

using platform::HidHandle;

constexpr uint8_t kCommand = 0x87;
constexpr uint8_t kBlock = 0x93;
constexpr uint32_t kCommandLength = 5;
constexpr uint32_t kBlockLength = 41;
constexpr uint8_t kNoCommand = 0xFF;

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
    attributes->versionNumber = 0x0722;
    return true;
  }

  bool GetCaps(HidHandle handle, platform::HidCaps* caps) override {
    World& w = TheWorld();
    std::lock_guard lock(w.mutex);
    const SimHidInterface* iface = Find(w, handle, nullptr);
    if (iface == nullptr || caps == nullptr || !iface->describable) return false;
    *caps = platform::HidCaps{};
    caps->featureReportLength = iface->featureReports.empty() ? 0 : kBlockLength;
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
    const bool ok = Set(w, handle, buffer, length);
    Record("hid.set " + std::to_string(length) + " " + TrimmedHex(buffer, length) +
           (ok ? "" : " failed"));
    return ok;
  }

  bool GetFeature(HidHandle handle, uint8_t* buffer, uint32_t length) override {
    if (buffer == nullptr || length == 0) return false;
    World& w = TheWorld();
    std::lock_guard lock(w.mutex);
    const SimHidInterface* iface = Usable(w, handle, buffer[0], length);
    if (iface == nullptr || buffer[0] != kBlock || TakeFault("hid.get")) {
      Record("hid.get " + std::to_string(length) + " failed");
      return false;
    }
    std::memcpy(buffer + 1, w.hidAnswer, sizeof w.hidAnswer);
    Record("hid.get " + std::to_string(length) + " " + TrimmedHex(buffer, length));
    return true;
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
    if (length != (report == kCommand ? kCommandLength : kBlockLength)) return nullptr;
    return iface;
  }

  bool Set(World& w, HidHandle handle, const uint8_t* buffer, uint32_t length) {
    if (Usable(w, handle, buffer[0], length) == nullptr || TakeFault("hid.set")) return false;
    if (buffer[0] == kCommand) return Command(w, buffer + 1);
    return Block(w, buffer + 1);
  }

  bool Command(World& w, const uint8_t* c) {
    // A new command drops one that still waited for its block.
    w.hidPendingCommand = kNoCommand;
    switch (c[0]) {
      case 0: {
        if (c[3] != 0 || c[2] < 1 || c[2] > 4) return false;
        std::memset(w.hidAnswer, 0, sizeof w.hidAnswer);
        return w.chip.ReadRegister(c[1], c[2], w.hidAnswer);
      }
      case 2: {
        if (c[3] != 1 || c[2] > sizeof w.hidAnswer) return false;
        std::memset(w.hidAnswer, 0, sizeof w.hidAnswer);
        (void)w.chip.I2cRead(c[1], nullptr, 0, w.hidAnswer, c[2], NowMs());
        return true;
      }
      case 1:
      case 3:
        if (c[1] != 0 || c[2] != 0 || c[3] != 0) return false;
        w.hidPendingCommand = c[0];
        return true;
      default:
        return false;
    }
  }

  bool Block(World& w, const uint8_t* b) {
    const uint8_t command = w.hidPendingCommand;
    w.hidPendingCommand = kNoCommand;
    if (command == 1) {
      if (b[1] < 1 || b[1] > 4) return false;
      return w.chip.WriteRegister(b[0], b[1], b + 2);
    }
    if (command == 3) {
      if (b[1] > kBlockLength - 1 - 3 || b[2] > 1) return false;
      // A slave that does not answer is the status register's news; the
      // report itself went through.
      (void)w.chip.I2cWrite(b[0], b + 3, b[1], b[2] == 1, NowMs());
      return true;
    }
    return false;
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
