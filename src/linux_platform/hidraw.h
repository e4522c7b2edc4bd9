// HID class access on hidraw: the camera's HID interfaces from sysfs, their
// attributes from the node, their report descriptions from the report
// descriptor the node hands out, and feature reports.
//
// Only interfaces of the camera (0xEB1A:0x7585) are listed: describing an
// interface means opening its node, which other devices' nodes (keyboards,
// security keys) do not allow and need not be asked for. Share modes have
// no Linux counterpart and are not enforced; access is: a handle opened
// without read and write access describes its interface but carries no
// feature report.
#pragma once

#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "linux_platform/hid_descriptor.h"
#include "linux_platform/sysfs.h"
#include "platform/hid.h"

namespace lv::platform::linuxos {

class LinuxHid final : public Hid {
 public:
  explicit LinuxHid(SysfsRoots roots = {}) : roots_(std::move(roots)) {}
  ~LinuxHid() override;

  bool EnumeratePresent(std::vector<std::string>* paths) override;
  HidHandle Open(const std::string& path, uint32_t access, uint32_t share) override;
  void Close(HidHandle handle) override;
  bool GetAttributes(HidHandle handle, HidAttributes* attributes) override;
  bool GetCaps(HidHandle handle, HidCaps* caps) override;
  bool GetButtonCaps(HidHandle handle, HidReportType type,
                     std::vector<HidCapability>* caps) override;
  bool GetValueCaps(HidHandle handle, HidReportType type,
                    std::vector<HidCapability>* caps) override;
  bool SetFeature(HidHandle handle, const uint8_t* buffer, uint32_t length) override;
  bool GetFeature(HidHandle handle, uint8_t* buffer, uint32_t length) override;

 private:
  struct OpenNode {
    int fd = -1;
    std::string path;
    uint32_t access = 0;
    bool described = false;  // layout read (valid or not)
    HidReportLayout layout;
  };
  // The node behind a handle, or null (under the lock).
  OpenNode* Find(HidHandle handle);
  bool Describe(OpenNode* node);
  bool Caps(HidHandle handle, HidReportType type, bool buttons, std::vector<HidCapability>* caps);
  // The node behind a handle opened for reading and writing, or null.
  OpenNode* FeatureNode(HidHandle handle);

  const SysfsRoots roots_;
  std::mutex mutex_;
  std::map<HidHandle, OpenNode> handles_;
};

}  // namespace lv::platform::linuxos
