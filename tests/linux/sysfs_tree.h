// Small sysfs trees made in a scratch directory, shaped as the kernel
// lays them out (class links into the device tree, `device` links up to
// the parent), for the cases a recorded tree does not show: several
// cameras, hubs, devices that are not USB, broken links.
#pragma once

#include <cstdint>
#include <string>

#include "linux_platform/sysfs.h"

namespace linuxtest {

class SysfsTree {
 public:
  SysfsTree();
  ~SysfsTree();
  SysfsTree(const SysfsTree&) = delete;
  SysfsTree& operator=(const SysfsTree&) = delete;

  lv::platform::linuxos::SysfsRoots Roots() const;

  // A USB device at `busPath` ("1-2.3") on bus 1's root hub.
  void AddUsbDevice(const std::string& busPath, const std::string& vendor,
                    const std::string& product, const std::string& name = "Lumenvista HD",
                    int deviceNumber = 2);
  // A video4linux node on interface `interface` of that device.
  void AddVideoNode(const std::string& busPath, int interface, const std::string& node, int index);
  void AddHidrawNode(const std::string& busPath, int interface, const std::string& node);
  // A video node of a platform device (no USB device above it).
  void AddPlatformVideoNode(const std::string& node);
  // Writes a file under the tree's root (relative path).
  void Write(const std::string& relative, const std::string& text);

  const std::string& Root() const { return root_; }

 private:
  std::string DeviceDirectory(const std::string& busPath) const;
  std::string root_;
};

// The sysfs tree recorded in the rig's guest (tests/data/linux/sysfs-rig).
lv::platform::linuxos::SysfsRoots RecordedRig();

}  // namespace linuxtest
