/*
 * Scans a sysfs class directory, climbs from each entry to the USB device above it, and returns
 * the nodes sorted by their place on the bus. ListClass drives this for both kinds of node, with
 * WalkToUsbDevice doing the climb and ReadUsbDevice filling in the device. The file readers turn a
 * missing file into empty bytes or text, which the number parsers then reject. No state is kept
 * between calls, so each listing reads the tree afresh.
 */
#include "linux_platform/sysfs.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <system_error>

namespace lv::platform::linuxos {
namespace {

namespace fs = std::filesystem;

// Attributes are short; anything longer is not one this code reads.
constexpr size_t kAttributeLimit = 4096;
// A device's descriptors are at most a few KiB; sysfs serves at most 64 KiB.
constexpr size_t kDescriptorLimit = 65536;
// sysfs device trees are a handful of levels deep; a loop of links is not
// followed for ever.
constexpr int kMaxAncestors = 32;

// Reads up to `limit` bytes and then shrinks to what arrived. A file shorter than the limit leaves
// the stream in a failed state, which is expected here; gcount still holds the true count. A
// missing file and an empty one give the same result.
std::vector<uint8_t> ReadBytes(const fs::path& path, size_t limit) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return {};
  std::vector<uint8_t> bytes(limit);
  in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(limit));
  bytes.resize(static_cast<size_t>(in.gcount()));
  return bytes;
}

// The attribute's text without its trailing line end; empty when absent.
std::string Attribute(const fs::path& directory, const char* name) {
  const std::vector<uint8_t> bytes = ReadBytes(directory / name, kAttributeLimit);
  std::string text(bytes.begin(), bytes.end());
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ' || text.back() == '\0')) {
    text.pop_back();
  }
  return text;
}

// Leading spaces are skipped, but any other stray character fails the whole number. The limit is
// tested after every digit, so `v` cannot overflow its 64 bits on long input. In base 16 with
// limit 0xFFFF, "ffff" gives 65535 and "10000" fails at its fifth digit. `value` is left alone on
// failure.
bool ParseNumber(const std::string& text, int base, uint32_t limit, uint32_t* value) {
  size_t at = 0;
  while (at < text.size() && text[at] == ' ') ++at;
  if (at == text.size()) return false;
  uint64_t v = 0;
  for (; at < text.size(); ++at) {
    const char c = text[at];
    int digit = -1;
    if (c >= '0' && c <= '9') digit = c - '0';
    if (base == 16 && c >= 'a' && c <= 'f') digit = c - 'a' + 10;
    if (base == 16 && c >= 'A' && c <= 'F') digit = c - 'A' + 10;
    if (digit < 0) return false;
    v = v * static_cast<uint64_t>(base) + static_cast<uint64_t>(digit);
    if (v > limit) return false;
  }
  *value = static_cast<uint32_t>(v);
  return true;
}

bool HexAttribute(const fs::path& directory, const char* name, uint16_t* value) {
  uint32_t v = 0;
  if (!ParseNumber(Attribute(directory, name), 16, 0xFFFF, &v)) return false;
  *value = static_cast<uint16_t>(v);
  return true;
}

// The limit is the largest int, so the cast cannot turn negative. Missing, empty and malformed
// attributes all give the fallback.
int DecimalAttribute(const fs::path& directory, const char* name, int fallback) {
  uint32_t v = 0;
  return ParseNumber(Attribute(directory, name), 10, 0x7FFFFFFF, &v) ? static_cast<int>(v)
                                                                     : fallback;
}

// The value of KEY=value in a uevent file.
std::string UeventValue(const fs::path& directory, const std::string& key) {
  const std::vector<uint8_t> bytes = ReadBytes(directory / "uevent", kAttributeLimit);
  const std::string text(bytes.begin(), bytes.end());
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    const std::string_view line(text.data() + at, end - at);
    // The "=" must follow the key directly, so looking for DEVNAME does not match a line such as
    // "DEVNAME2=x".
    if (line.size() > key.size() && line.substr(0, key.size()) == key && line[key.size()] == '=') {
      return std::string(line.substr(key.size() + 1));
    }
    at = end + 1;
  }
  return {};
}

// Compares whole path components, not characters: "/sys2/a" is not inside "/sys", though the text
// begins the same. The root counts as inside itself, which is why WalkToUsbDevice tests for it
// separately.
bool Inside(const fs::path& path, const fs::path& root) {
  auto r = root.begin();
  auto p = path.begin();
  for (; r != root.end(); ++r, ++p) {
    if (p == path.end() || *p != *r) return false;
  }
  return true;
}

bool IsUsbDevice(const fs::path& directory) {
  std::error_code ec;
  return fs::exists(directory / "idVendor", ec) && fs::exists(directory / "idProduct", ec) &&
         fs::exists(directory / "busnum", ec);
}

// Only the two ids are required; the other attributes fall back to zero or empty text. The result
// is built in a local, so a failure leaves `device` unchanged.
bool ReadUsbDevice(const fs::path& directory, UsbDevice* device) {
  UsbDevice d;
  d.directory = directory.string();
  d.busPath = directory.filename().string();
  if (!HexAttribute(directory, "idVendor", &d.vendorId) ||
      !HexAttribute(directory, "idProduct", &d.productId)) {
    return false;
  }
  (void)HexAttribute(directory, "bcdDevice", &d.bcdDevice);
  d.deviceNumber = DecimalAttribute(directory, "devnum", 0);
  d.configuration = DecimalAttribute(directory, "bConfigurationValue", 0);
  d.product = Attribute(directory, "product");
  d.serial = Attribute(directory, "serial");
  *device = std::move(d);
  return true;
}

// The node's USB interface and device: the nearest ancestors of its
// `device` directory that are an interface and a device, within the root.
bool WalkToUsbDevice(const fs::path& root, const fs::path& entry, DeviceNode* node) {
  std::error_code ec;
  const fs::path canonicalRoot = fs::canonical(root, ec);
  if (ec) return false;
  // `device` is a link. Resolving it first makes parent_path climb the real device tree instead of
  // the class directory.
  fs::path at = fs::canonical(entry / "device", ec);
  if (ec) return false;
  for (int level = 0; level < kMaxAncestors && Inside(at, canonicalRoot) && at != canonicalRoot;
       ++level) {
    // Once a number is found it is kept, so an interface further up cannot replace the nearest
    // one. A node with no interface keeps -1 and is still listed if a device is found.
    if (node->interfaceNumber < 0 && fs::exists(at / "bInterfaceNumber", ec)) {
      uint32_t number = 0;
      if (ParseNumber(Attribute(at, "bInterfaceNumber"), 16, 0xFF, &number)) {
        node->interfaceNumber = static_cast<int>(number);
      }
    }
    if (IsUsbDevice(at)) return ReadUsbDevice(at, &node->usb);
    at = at.parent_path();
  }
  return false;
}

// The number at the end of a node name ("video12" -> 12), for ordering.
int NameNumber(const std::string& name) {
  size_t at = name.size();
  while (at > 0 && name[at - 1] >= '0' && name[at - 1] <= '9') --at;
  uint32_t v = 0;
  return ParseNumber(name.substr(at), 10, 0x7FFFFFFF, &v) ? static_cast<int>(v) : 0;
}

std::vector<DeviceNode> ListClass(const SysfsRoots& roots, const char* className,
                                  const char* prefix) {
  std::vector<DeviceNode> nodes;
  const fs::path root(roots.sys);
  const fs::path directory = root / "class" / className;
  std::error_code ec;
  for (fs::directory_iterator it(directory, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    // rfind at position 0 is a starts-with test; it leaves out other kinds of entry in the same
    // class directory.
    if (name.rfind(prefix, 0) != 0) continue;
    DeviceNode node;
    node.name = name;
    if (!WalkToUsbDevice(root, it->path(), &node)) continue;
    std::string devName = UeventValue(it->path(), "DEVNAME");
    // A name that would leave the device directory is not a node's.
    if (devName.empty() || devName.find("..") != std::string::npos) devName = name;
    node.devNode = roots.dev + "/" + devName;
    node.index = DecimalAttribute(it->path(), "index", 0);
    node.label = Attribute(it->path(), "name");
    nodes.push_back(std::move(node));
  }
  // Directory order is arbitrary, so the sort is what makes listings repeatable. The last key
  // compares numbers, which puts video2 before video10.
  std::sort(nodes.begin(), nodes.end(), [](const DeviceNode& a, const DeviceNode& b) {
    if (a.usb.busPath != b.usb.busPath) return BusPathBefore(a.usb.busPath, b.usb.busPath);
    if (a.interfaceNumber != b.interfaceNumber) return a.interfaceNumber < b.interfaceNumber;
    if (a.index != b.index) return a.index < b.index;
    return NameNumber(a.name) < NameNumber(b.name);
  });
  return nodes;
}

// Collects each run of digits as one number: "1-1.10" gives 1, 1, 10. A run too large for 32 bits
// stays at the maximum instead of wrapping.
std::vector<uint32_t> BusNumbers(const std::string& path) {
  std::vector<uint32_t> numbers;
  uint64_t value = 0;
  bool digits = false;
  for (char c : path) {
    if (c >= '0' && c <= '9') {
      value = std::min<uint64_t>(value * 10 + static_cast<uint64_t>(c - '0'), UINT32_MAX);
      digits = true;
    } else {
      if (digits) numbers.push_back(static_cast<uint32_t>(value));
      value = 0;
      digits = false;
    }
  }
  if (digits) numbers.push_back(static_cast<uint32_t>(value));
  return numbers;
}

}  // namespace

// "1-1.4" comes before "1-1.10", since 4 is less than 10, and a hub "1-1" comes before the devices
// on it. Different texts with equal numbers fall back to text order, so two distinct paths never
// compare as equivalent.
bool BusPathBefore(const std::string& a, const std::string& b) {
  const std::vector<uint32_t> x = BusNumbers(a);
  const std::vector<uint32_t> y = BusNumbers(b);
  if (x != y) return x < y;
  return a < b;
}

std::vector<DeviceNode> ListVideoNodes(const SysfsRoots& roots) {
  return ListClass(roots, "video4linux", "video");
}

std::vector<DeviceNode> ListHidrawNodes(const SysfsRoots& roots) {
  return ListClass(roots, "hidraw", "hidraw");
}

bool UsbDeviceAttached(const SysfsRoots& roots, uint16_t vendorId, uint16_t productId) {
  std::error_code ec;
  const fs::path directory = fs::path(roots.sys) / "bus" / "usb" / "devices";
  // This directory also holds interface entries, which IsUsbDevice filters out. An error ends the
  // scan and counts as not attached.
  for (fs::directory_iterator it(directory, ec), end; !ec && it != end; it.increment(ec)) {
    UsbDevice device;
    if (IsUsbDevice(it->path()) && ReadUsbDevice(it->path(), &device) &&
        device.vendorId == vendorId && device.productId == productId) {
      return true;
    }
  }
  return false;
}

std::vector<uint8_t> ReadUsbDescriptors(const UsbDevice& device) {
  // With an empty directory the path would be relative and would look in the process's working
  // directory.
  if (device.directory.empty()) return {};
  return ReadBytes(fs::path(device.directory) / "descriptors", kDescriptorLimit);
}

}  // namespace lv::platform::linuxos
