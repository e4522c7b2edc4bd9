// The walk from the video4linux and hidraw class directories up to the USB
// device, over the tree recorded with the rig and over made trees.
#include "linux_platform/sysfs.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "sysfs_tree.h"

namespace lv::platform::linuxos {
namespace {

using linuxtest::RecordedRig;
using linuxtest::SysfsTree;

std::vector<std::string> Names(const std::vector<DeviceNode>& nodes) {
  std::vector<std::string> names;
  for (const DeviceNode& n : nodes) names.push_back(n.name);
  return names;
}

// Catches a walk that misses the USB device, reads its attributes wrongly
// or loses the node's interface: both video nodes of the rig's camera
// (capture and metadata; telling them apart is the node's own business)
// and its hidraw node carry the camera's ids, release, product, bus path
// and interface, and the device's raw descriptors come with them.
TEST(Sysfs, TheRecordedRigShowsTheCameraOnItsNodes) {
  const std::vector<DeviceNode> video = ListVideoNodes(RecordedRig());
  ASSERT_EQ(Names(video), (std::vector<std::string>{"video0", "video1"}));
  for (const DeviceNode& n : video) {
    SCOPED_TRACE(n.name);
    EXPECT_EQ(n.devNode, "/dev/" + n.name);
    EXPECT_EQ(n.usb.vendorId, 0xEB1A);
    EXPECT_EQ(n.usb.productId, 0x7585);
    EXPECT_EQ(n.usb.bcdDevice, 0x0722);
    EXPECT_EQ(n.usb.product, "Lumenvista HD");
    EXPECT_EQ(n.usb.busPath, "1-1");
    EXPECT_EQ(n.usb.deviceNumber, 2);
    EXPECT_EQ(n.usb.configuration, 1);
    EXPECT_EQ(n.interfaceNumber, 0);
    EXPECT_EQ(n.label, "Lumenvista HD");
  }
  EXPECT_EQ(video[1].index, 1);
  const std::vector<DeviceNode> hid = ListHidrawNodes(RecordedRig());
  ASSERT_EQ(Names(hid), (std::vector<std::string>{"hidraw0"}));
  EXPECT_EQ(hid[0].interfaceNumber, 2);
  EXPECT_EQ(hid[0].usb.directory, video[0].usb.directory);
  const std::vector<uint8_t> descriptors = ReadUsbDescriptors(video[0].usb);
  ASSERT_EQ(descriptors.size(), 348u);
  EXPECT_EQ(descriptors[0], 18);  // the device descriptor comes first
  EXPECT_TRUE(UsbDeviceAttached(RecordedRig(), 0xEB1A, 0x7585));
  EXPECT_FALSE(UsbDeviceAttached(RecordedRig(), 0xEB1A, 0x7586));
}

// Catches an order that depends on the directory's, or that compares bus
// paths as text (1-10 before 1-2): cameras enumerate by their place on the
// bus, then interface, then index.
TEST(Sysfs, SeveralCamerasEnumerateInTheOrderOfTheBus) {
  SysfsTree tree;
  for (const char* bus : {"1-10", "1-2.3", "2-1", "1-2"}) tree.AddUsbDevice(bus, "eb1a", "7585");
  tree.AddVideoNode("1-10", 0, "video0", 0);
  tree.AddVideoNode("2-1", 0, "video2", 0);
  tree.AddVideoNode("1-2.3", 0, "video4", 0);
  tree.AddVideoNode("1-2", 2, "video6", 1);
  tree.AddVideoNode("1-2", 2, "video5", 0);
  tree.AddVideoNode("1-2", 0, "video7", 0);
  EXPECT_EQ(Names(ListVideoNodes(tree.Roots())),
            (std::vector<std::string>{"video7", "video5", "video6", "video4", "video0", "video2"}));
  struct Case {
    const char* a;
    const char* b;
    bool before;
  };
  for (const Case& c :
       {Case{"1-2", "1-10", true}, Case{"1-10", "1-2", false}, Case{"1-2", "1-2.1", true},
        Case{"1-9.9", "2-1", true}, Case{"1-2", "1-2", false}}) {
    EXPECT_EQ(BusPathBefore(c.a, c.b), c.before) << c.a << " " << c.b;
  }
}

// Catches a walk that lists what is not a USB device's node, follows a
// dangling link, takes ids that are not hexadecimal numbers, or lets a
// node name lead out of the device directory: such nodes are left out (or
// named after their directory), the others stay.
TEST(Sysfs, NodesWithoutAUsbDeviceOrWithBadAttributesAreLeftOut) {
  SysfsTree tree;
  tree.AddUsbDevice("1-1", "eb1a", "7585");
  tree.AddVideoNode("1-1", 0, "video0", 0);
  tree.AddPlatformVideoNode("video1");
  tree.AddUsbDevice("1-3", "eb1g", "7585");
  tree.AddVideoNode("1-3", 0, "video3", 0);
  tree.AddUsbDevice("1-4", "eb1a", "");
  tree.AddVideoNode("1-4", 0, "video4", 0);
  tree.AddUsbDevice("1-5", "123456", "7585");
  tree.AddVideoNode("1-5", 0, "video5", 0);
  tree.Write("class/video4linux/video9/uevent", "DEVNAME=video9\n");  // no device link
  tree.AddUsbDevice("1-6", "eb1a", "7585");
  tree.AddVideoNode("1-6", 0, "video6", 0);
  tree.Write("devices/pci0000:00/usb1/1-6/1-6:1.0/video4linux/video6/uevent",
             "DEVNAME=../../etc/passwd\n");
  const std::vector<DeviceNode> nodes = ListVideoNodes(tree.Roots());
  ASSERT_EQ(Names(nodes), (std::vector<std::string>{"video0", "video6"}));
  EXPECT_EQ(nodes[1].devNode, tree.Roots().dev + "/video6");
  EXPECT_TRUE(ListHidrawNodes(tree.Roots()).empty());
  EXPECT_FALSE(UsbDeviceAttached(tree.Roots(), 0xEB1A, 0x0000));
}

}  // namespace
}  // namespace lv::platform::linuxos
