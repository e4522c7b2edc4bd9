// The camera's device nodes as sysfs shows them: each video4linux and
// hidraw node of a USB device, walked up to that device for its ids, its
// product string, its place on the bus and the interface the node belongs
// to. The roots are parameters so that a recorded tree can stand in for
// the system's.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace lv::platform::linuxos {

struct SysfsRoots {
  std::string sys = "/sys";
  std::string dev = "/dev";
};

struct UsbDevice {
  std::string directory;  // the device's directory under the sysfs root
  std::string busPath;    // "1-1.4": the bus, then the port on each hub
  int deviceNumber = 0;   // new at every plug
  uint16_t vendorId = 0;
  uint16_t productId = 0;
  uint16_t bcdDevice = 0;
  int configuration = 0;  // the active configuration's value, 0 when unknown
  std::string product;    // the product string, or empty
  std::string serial;     // the serial number string, or empty
};

struct DeviceNode {
  std::string name;     // "video0", "hidraw1"
  std::string devNode;  // "/dev/video0"
  int interfaceNumber = -1;
  int index = 0;      // video4linux: the node's index on its interface
  std::string label;  // video4linux: the node's name
  UsbDevice usb;
};

// Video nodes of USB devices, in a stable order: by place on the bus, then
// interface, then index. Nodes outside USB devices are left out.
std::vector<DeviceNode> ListVideoNodes(const SysfsRoots& roots);
// Hidraw nodes of USB devices, in the same order.
std::vector<DeviceNode> ListHidrawNodes(const SysfsRoots& roots);
// Whether a USB device with these ids is attached.
bool UsbDeviceAttached(const SysfsRoots& roots, uint16_t vendorId, uint16_t productId);
// The device's raw descriptors (its sysfs `descriptors` file: the device
// descriptor, then its configurations). Empty when they cannot be read.
std::vector<uint8_t> ReadUsbDescriptors(const UsbDevice& device);

// Whether bus path `a` comes before `b`: bus and ports compared as numbers.
bool BusPathBefore(const std::string& a, const std::string& b);

}  // namespace lv::platform::linuxos
