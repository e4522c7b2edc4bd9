/*
 * Builds throwaway directory trees shaped like sysfs, so that the device walk can run without
 * hardware, and points to the recorded one. Attribute files go under devices/, and relative
 * symlinks from class/ and bus/ lead to them as in the kernel's layout. Parent directories are
 * made on demand, so a node may be added before its USB device. Each made tree lives as long as
 * its object.
 */
#include "sysfs_tree.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace linuxtest {
namespace {

namespace fs = std::filesystem;

// The target is stored as text and resolved from the directory holding the link, so it may not
// exist yet. A second link at the same place throws.
void Link(const fs::path& at, const fs::path& target) {
  fs::create_directories(at.parent_path());
  fs::create_directory_symlink(target, at);
}

}  // namespace

SysfsTree::SysfsTree() {
  const char* base = std::getenv("TMPDIR");
  std::string pattern = std::string(base != nullptr ? base : "/tmp") + "/sysfs-XXXXXX";
  if (mkdtemp(pattern.data()) != nullptr) root_ = pattern;
  // The root hub has ids of its own, so a walk that climbs past a device finds 1d6b:0002 instead
  // of running out of ids.
  Write("devices/pci0000:00/usb1/idVendor", "1d6b\n");
  Write("devices/pci0000:00/usb1/idProduct", "0002\n");
  Write("devices/pci0000:00/usb1/busnum", "1\n");
}

SysfsTree::~SysfsTree() {
  std::error_code ec;
  if (!root_.empty()) fs::remove_all(root_, ec);
}

lv::platform::linuxos::SysfsRoots SysfsTree::Roots() const {
  return {root_, root_ + "/dev"};
}

void SysfsTree::Write(const std::string& relative, const std::string& text) {
  const fs::path path = fs::path(root_) / relative;
  fs::create_directories(path.parent_path());
  // Opening truncates, so a test can replace an attribute that an Add call wrote.
  std::ofstream(path) << text;
}

std::string SysfsTree::DeviceDirectory(const std::string& busPath) const {
  return "devices/pci0000:00/usb1/" + busPath;
}

void SysfsTree::AddUsbDevice(const std::string& busPath, const std::string& vendor,
                             const std::string& product, const std::string& name,
                             int deviceNumber) {
  const std::string d = DeviceDirectory(busPath);
  // Ids are written unchecked, which lets tests plant malformed ones; an empty id leaves a lone
  // newline.
  Write(d + "/idVendor", vendor + "\n");
  Write(d + "/idProduct", product + "\n");
  Write(d + "/bcdDevice", "0722\n");
  Write(d + "/busnum", "1\n");
  Write(d + "/devnum", std::to_string(deviceNumber) + "\n");
  Write(d + "/product", name + "\n");
  Link(fs::path(root_) / "bus/usb/devices" / busPath, fs::path("../../..") / d);
}

void SysfsTree::AddVideoNode(const std::string& busPath, int interface, const std::string& node,
                             int index) {
  const std::string i =
      DeviceDirectory(busPath) + "/" + busPath + ":1." + std::to_string(interface);
  Write(i + "/bInterfaceNumber", "0" + std::to_string(interface) + "\n");
  const std::string v = i + "/video4linux/" + node;
  Write(v + "/index", std::to_string(index) + "\n");
  Write(v + "/name", "Lumenvista HD\n");
  Write(v + "/uevent", "MAJOR=81\nDEVNAME=" + node + "\n");
  // From video4linux/video0, two levels up is the interface directory, such as 1-1:1.0.
  Link(fs::path(root_) / v / "device", "../..");
  Link(fs::path(root_) / "class/video4linux" / node, fs::path("../..") / v);
}

void SysfsTree::AddHidrawNode(const std::string& busPath, int interface, const std::string& node) {
  const std::string i =
      DeviceDirectory(busPath) + "/" + busPath + ":1." + std::to_string(interface);
  Write(i + "/bInterfaceNumber", "0" + std::to_string(interface) + "\n");
  const std::string hid = i + "/0003:EB1A:7585.0001";
  Write(hid + "/uevent", "HID_ID=0003:0000EB1A:00007585\n");
  const std::string h = hid + "/hidraw/" + node;
  Write(h + "/uevent", "DEVNAME=" + node + "\n");
  // Here two levels up is the HID device, still one below the interface that holds
  // bInterfaceNumber.
  Link(fs::path(root_) / h / "device", "../..");
  Link(fs::path(root_) / "class/hidraw" / node, fs::path("../..") / h);
}

// No directory above this node has idVendor, so a climb finds no USB device.
void SysfsTree::AddPlatformVideoNode(const std::string& node) {
  const std::string v = "devices/platform/vivid.0/video4linux/" + node;
  Write(v + "/index", "0\n");
  Write(v + "/uevent", "DEVNAME=" + node + "\n");
  Link(fs::path(root_) / v / "device", "../..");
  Link(fs::path(root_) / "class/video4linux" / node, fs::path("../..") / v);
}

lv::platform::linuxos::SysfsRoots RecordedRig() {
  const std::string root = std::string(LUMENVISTA_SOURCE_DIR) + "/tests/data/linux/sysfs-rig";
  return {root, "/dev"};
}

}  // namespace linuxtest
