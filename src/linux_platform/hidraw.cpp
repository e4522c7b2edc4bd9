/*
 * Implements HID access over hidraw nodes. EnumeratePresent finds the camera's nodes, Open turns a
 * path into a handle, and the other calls use that handle to look up the descriptor, path, access
 * and layout kept in handles_. Capability calls go through Describe, which reads and parses the
 * report descriptor on first use, while feature reports go through FeatureNode, which demands read
 * and write access. mutex_ guards the table and stays held during the requests, so calls on
 * different handles also wait for one another.
 */
#include "linux_platform/hidraw.h"

#include <fcntl.h>
#include <linux/hidraw.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>

#include "hardware/usb_identity.h"
#include "linux_platform/ioctl.h"
#include "linux_platform/video_devices.h"

namespace lv::platform::linuxos {
namespace {

// Returns a reference so that GetCaps can increment the chosen counter in place. Any type other
// than input or output falls through to the feature counters.
uint16_t& CapCount(HidCaps* caps, HidReportType type, bool button) {
  if (type == HidReportType::kInput) {
    return button ? caps->numberInputButtonCaps : caps->numberInputValueCaps;
  }
  if (type == HidReportType::kOutput) {
    return button ? caps->numberOutputButtonCaps : caps->numberOutputValueCaps;
  }
  return button ? caps->numberFeatureButtonCaps : caps->numberFeatureValueCaps;
}

}  // namespace
// Closes the descriptors callers left open. It takes no lock, so no other thread may still be
// using the object.
LinuxHid::~LinuxHid() {
  for (auto& [handle, node] : handles_) close(node.fd);
}

// Finding no camera still counts as success with an empty list; false means the output pointer was
// null.
bool LinuxHid::EnumeratePresent(std::vector<std::string>* paths) {
  if (paths == nullptr) return false;
  paths->clear();
  // A choice among cameras leaves the others' interfaces unlisted, so the
  // bridge is the chosen camera's.
  const ChoiceInForce choice = CurrentChoice(ListCameraDevices(roots_));
  for (const DeviceNode& node : ListHidrawNodes(roots_)) {
    // When a choice is in force but its camera was not found, this skips every node, so the list
    // stays empty instead of offering another camera.
    if (choice.active && (!choice.found || node.usb.busPath != choice.camera.usbPath)) continue;
    if (node.usb.vendorId == hardware::kUsbVendorId &&
        node.usb.productId == hardware::kUsbProductId) {
      paths->push_back(node.devNode);
    }
  }
  return true;
}

HidHandle LinuxHid::Open(const std::string& path, uint32_t access, uint32_t share) {
  (void)share;
  const uint32_t readWrite = kAccessRead | kAccessWrite;
  // Read-only is also what an access of 0 gets, which is enough for the calls that describe the
  // interface.
  int flags = O_RDONLY;
  if ((access & readWrite) == readWrite) {
    flags = O_RDWR;
  } else if ((access & kAccessWrite) != 0) {
    flags = O_WRONLY;
  }
  const int fd = open(path.c_str(), flags | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    // errno is saved at once, since the calls that follow may change it.
    const int error = -errno;
    if (error == -EACCES) {
      ReportNoAccess(path);
    } else {
      Trace(Failure("open", path, error));
    }
    return kInvalidHidHandle;
  }
  std::lock_guard lock(mutex_);
  OpenNode node;
  node.fd = fd;
  node.path = path;
  node.access = access;
  // The descriptor number is unique among open handles.
  const HidHandle handle = fd;
  handles_[handle] = std::move(node);
  return handle;
}

// The descriptor is closed and its entry erased under one lock. Once closed, its number may be
// handed to a concurrent Open, which must not store its new entry until the old one is gone, or
// the erase would remove the wrong one. An unknown handle is ignored.
void LinuxHid::Close(HidHandle handle) {
  std::lock_guard lock(mutex_);
  auto it = handles_.find(handle);
  if (it == handles_.end()) return;
  close(it->second.fd);
  handles_.erase(it);
}

// The pointer leads into handles_ and is good only while the caller holds the lock, since Close
// may erase the entry afterwards.
LinuxHid::OpenNode* LinuxHid::Find(HidHandle handle) {
  auto it = handles_.find(handle);
  return it == handles_.end() ? nullptr : &it->second;
}

bool LinuxHid::GetAttributes(HidHandle handle, HidAttributes* attributes) {
  if (attributes == nullptr) return false;
  std::lock_guard lock(mutex_);
  OpenNode* node = Find(handle);
  if (node == nullptr) return false;
  hidraw_devinfo info{};
  const int r = Ioctl(node->fd, HIDIOCGRAWINFO, &info);
  if (r < 0) {
    Trace(Failure("read the device information", node->path, r));
    return false;
  }
  // The kernel's structure holds these ids as signed 16-bit numbers; the cast turns -5350 back
  // into 0xEB1A.
  attributes->vendorId = static_cast<uint16_t>(info.vendor);
  attributes->productId = static_cast<uint16_t>(info.product);
  // The node does not tell the release; the USB device it belongs to does.
  attributes->versionNumber = 0;
  // If the node is no longer listed, the version stays 0 and the call still succeeds.
  for (const DeviceNode& d : ListHidrawNodes(roots_)) {
    if (d.devNode == node->path) attributes->versionNumber = d.usb.bcdDevice;
  }
  return true;
}

// Called with the lock held. The flag is set before the first request, so a failure is remembered
// too: layout.valid stays false and later calls on this handle fail without asking the device
// again.
bool LinuxHid::Describe(OpenNode* node) {
  if (node->described) return node->layout.valid;
  node->described = true;
  int size = 0;
  int r = Ioctl(node->fd, HIDIOCGRDESCSIZE, &size);
  if (r < 0) {
    Trace(Failure("read the report descriptor size", node->path, r));
    return false;
  }
  if (size < 0 || static_cast<size_t>(size) > HID_MAX_DESCRIPTOR_SIZE) return false;
  hidraw_report_descriptor descriptor{};
  // HIDIOCGRDESC takes from this member how many bytes to copy, so the size has to be queried and
  // stored first.
  descriptor.size = static_cast<uint32_t>(size);
  r = Ioctl(node->fd, HIDIOCGRDESC, &descriptor);
  if (r < 0) {
    Trace(Failure("read the report descriptor", node->path, r));
    return false;
  }
  node->layout = ParseHidReportDescriptor(std::span<const uint8_t>(
      descriptor.value, std::min<size_t>(descriptor.size, sizeof descriptor.value)));
  if (!node->layout.valid) Trace("the report descriptor of " + node->path + " is malformed");
  return node->layout.valid;
}

// The caller's structure is reset and filled only once the description is known to be valid; on
// failure it is left as it was.
bool LinuxHid::GetCaps(HidHandle handle, HidCaps* caps) {
  if (caps == nullptr) return false;
  std::lock_guard lock(mutex_);
  OpenNode* node = Find(handle);
  if (node == nullptr || !Describe(node)) return false;
  *caps = HidCaps{};
  caps->inputReportLength = node->layout.inputLength;
  caps->outputReportLength = node->layout.outputLength;
  caps->featureReportLength = node->layout.featureLength;
  for (const HidField& f : node->layout.fields) {
    uint16_t& count = CapCount(caps, f.type, f.button);
    // Stops at 65535 instead of wrapping round to 0.
    if (count < UINT16_MAX) ++count;
  }
  return true;
}

// Shared by GetButtonCaps and GetValueCaps. A valid descriptor with no matching field gives true
// and an empty list, in descriptor order otherwise.
bool LinuxHid::Caps(HidHandle handle, HidReportType type, bool buttons,
                    std::vector<HidCapability>* caps) {
  if (caps == nullptr) return false;
  std::lock_guard lock(mutex_);
  OpenNode* node = Find(handle);
  if (node == nullptr || !Describe(node)) return false;
  caps->clear();
  for (const HidField& f : node->layout.fields) {
    if (f.type == type && f.button == buttons) caps->push_back(f.capability);
  }
  return true;
}

bool LinuxHid::GetButtonCaps(HidHandle handle, HidReportType type,
                             std::vector<HidCapability>* caps) {
  return Caps(handle, type, true, caps);
}

bool LinuxHid::GetValueCaps(HidHandle handle, HidReportType type,
                            std::vector<HidCapability>* caps) {
  return Caps(handle, type, false, caps);
}

// Compares against the full mask, because a handle with just one of the two rights must be turned
// away. The caller holds the lock.
LinuxHid::OpenNode* LinuxHid::FeatureNode(HidHandle handle) {
  OpenNode* node = Find(handle);
  const uint32_t readWrite = kAccessRead | kAccessWrite;
  return node != nullptr && (node->access & readWrite) == readWrite ? node : nullptr;
}

// The first byte of the buffer is the report number, which is why a length of 0 is refused before
// anything reads it.
bool LinuxHid::SetFeature(HidHandle handle, const uint8_t* buffer, uint32_t length) {
  if (buffer == nullptr || length == 0 || length > kMaxHidReport) return false;
  std::lock_guard lock(mutex_);
  OpenNode* node = FeatureNode(handle);
  if (node == nullptr) return false;
  // The request only reads the buffer; the kernel's prototype is not const.
  const int r = Ioctl(node->fd, HIDIOCSFEATURE(length), const_cast<uint8_t*>(buffer));
  if (r < 0) {
    Trace(Failure("send feature report " + std::to_string(buffer[0]), node->path, r));
    return false;
  }
  return true;
}

// The caller puts the wanted report number in buffer[0] before the call, and the kernel writes the
// report over the buffer. The byte count it returns is not passed on; the caller learns just
// success or failure.
bool LinuxHid::GetFeature(HidHandle handle, uint8_t* buffer, uint32_t length) {
  if (buffer == nullptr || length == 0 || length > kMaxHidReport) return false;
  std::lock_guard lock(mutex_);
  OpenNode* node = FeatureNode(handle);
  if (node == nullptr) return false;
  const int r = Ioctl(node->fd, HIDIOCGFEATURE(length), buffer);
  if (r < 0) {
    Trace(Failure("get feature report " + std::to_string(buffer[0]), node->path, r));
    return false;
  }
  return true;
}

}  // namespace lv::platform::linuxos
