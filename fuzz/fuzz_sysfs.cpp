// sysfs as the kernel might show it, with any text in its attributes: a
// tree in a scratch directory, laid out as the kernel lays it out (class
// links into the device tree, `device` links up to the interface), with two
// USB devices whose directory names (bus paths) come from the input, two
// video4linux nodes and a hidraw node. Every attribute the platform reads
// (ids, release, device number, configuration, product, interface number,
// DEVNAME, index, name, descriptors) is a text of the input, or missing.
// Besides any memory fault:
//   - a listed node lies under the /dev root, and DEVNAME takes it nowhere
//     else;
//   - the devices the nodes belong to are the ones the bus lists;
//   - the bus paths compare as a strict order;
//   - the descriptors read are the file's bytes, up to sysfs's 64 KiB.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <vector>

#include "fuzz_check.h"
#include "fuzz_input.h"
#include "linux_platform/sysfs.h"

namespace {

namespace fs = std::filesystem;
using namespace lv::platform::linuxos;

const fs::path& Scratch() {
  static const fs::path scratch = [] {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") +
                          "/lumenvista-fuzz-sysfs-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) std::abort();
    const fs::path made(pattern);
    std::atexit([] {
      std::error_code ec;
      fs::remove_all(Scratch(), ec);
    });
    return made;
  }();
  return scratch;
}

// A file name from the input: no separators, never "." or "..", not empty.
std::string Name(std::string text, const char* fallback) {
  for (char& c : text) {
    if (c == '/' || c == '\0') c = '_';
  }
  if (text.empty() || text == "." || text == "..") return fallback;
  return text.substr(0, 64);
}

void Write(const fs::path& file, const std::string& text) {
  std::ofstream(file, std::ios::binary) << text;
}

// The attribute from the input (a length byte, then the text), unless the
// input leaves it out (a length byte of 255).
void Attribute(lv::fuzz::FuzzInput& in, const fs::path& directory, const char* name) {
  const uint8_t length = in.Byte();
  if (length == 255) return;
  std::string text(length, '\0');
  text.resize(in.Take(text.data(), text.size()));
  Write(directory / name, text);
}

struct Tree {
  fs::path sys, dev;
  std::vector<std::string> devices;  // bus paths
};

void AddNode(const Tree& tree, const fs::path& interface, const char* className,
             const std::string& node, lv::fuzz::FuzzInput& in) {
  const fs::path directory = interface / className / node;
  fs::create_directories(directory);
  fs::create_directory_symlink(fs::path("../.."), directory / "device");
  const fs::path link = tree.sys / "class" / className / node;
  fs::create_directories(link.parent_path());
  fs::create_directory_symlink(fs::relative(directory, link.parent_path()), link);
  Attribute(in, directory, "uevent");
  Attribute(in, directory, "index");
  Attribute(in, directory, "name");
}

Tree Build(lv::fuzz::FuzzInput& in) {
  Tree tree;
  tree.sys = Scratch() / "sys";
  tree.dev = Scratch() / "dev";
  std::error_code ec;
  fs::remove_all(tree.sys, ec);
  const fs::path hub = tree.sys / "devices/pci0000:00/0000:00:14.0/usb1";
  fs::create_directories(tree.sys / "bus/usb/devices");
  for (int d = 0; d < 2; ++d) {
    std::string busPath = Name(in.Text(32), d == 0 ? "1-1" : "1-2");
    if (d == 1 && busPath == tree.devices[0]) busPath += ".1";
    tree.devices.push_back(busPath);
    const fs::path device = hub / busPath;
    fs::create_directories(device);
    fs::create_directory_symlink(fs::relative(device, tree.sys / "bus/usb/devices"),
                                 tree.sys / "bus/usb/devices" / busPath);
    for (const char* a : {"idVendor", "idProduct", "busnum", "bcdDevice", "devnum",
                          "bConfigurationValue", "product"}) {
      Attribute(in, device, a);
    }
    const fs::path interface = device / (busPath + ":1.0");
    fs::create_directories(interface);
    Attribute(in, interface, "bInterfaceNumber");
    AddNode(tree, interface, "video4linux", d == 0 ? "video0" : "video12", in);
    if (d == 0) AddNode(tree, interface, "hidraw", "hidraw0", in);
  }
  Write(hub / tree.devices[0] / "descriptors", in.Rest());
  return tree;
}

void CheckNodes(const Tree& tree, const SysfsRoots& roots, const std::vector<DeviceNode>& nodes) {
  FUZZ_CHECK(nodes.size() <= 2);
  for (size_t i = 0; i < nodes.size(); ++i) {
    const DeviceNode& n = nodes[i];
    FUZZ_CHECK(n.devNode.rfind(roots.dev + "/", 0) == 0);
    FUZZ_CHECK(n.devNode.find("..", roots.dev.size()) == std::string::npos);
    FUZZ_CHECK(n.usb.busPath == tree.devices[0] || n.usb.busPath == tree.devices[1]);
    FUZZ_CHECK(UsbDeviceAttached(roots, n.usb.vendorId, n.usb.productId));
    if (i > 0) FUZZ_CHECK(!BusPathBefore(n.usb.busPath, nodes[i - 1].usb.busPath));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  lv::fuzz::FuzzInput in(data, size);
  const Tree tree = Build(in);
  const SysfsRoots roots{tree.sys.string(), tree.dev.string()};
  CheckNodes(tree, roots, ListVideoNodes(roots));
  const std::vector<DeviceNode> hidraw = ListHidrawNodes(roots);
  CheckNodes(tree, roots, hidraw);

  const std::string& a = tree.devices[0];
  const std::string& b = tree.devices[1];
  FUZZ_CHECK(!BusPathBefore(a, a) && !BusPathBefore(b, b));
  FUZZ_CHECK(!(BusPathBefore(a, b) && BusPathBefore(b, a)));
  FUZZ_CHECK(BusPathBefore(a, b) || BusPathBefore(b, a));  // the names differ

  if (!hidraw.empty()) {
    const std::vector<uint8_t> descriptors = ReadUsbDescriptors(hidraw[0].usb);
    std::ifstream file(fs::path(hidraw[0].usb.directory) / "descriptors", std::ios::binary);
    std::vector<uint8_t> expected((std::istreambuf_iterator<char>(file)),
                                  std::istreambuf_iterator<char>());
    if (expected.size() > 65536) expected.resize(65536);
    FUZZ_CHECK(descriptors == expected);
  }
  return 0;
}
