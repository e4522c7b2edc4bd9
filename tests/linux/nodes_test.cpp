// The device nodes' error paths where no camera is: a node that is not
// there, a file that is not a device, a device that is not a camera, HID
// handles that were never opened or lack access; and the device path the
// registry reads the camera's ids from.
#include <gtest/gtest.h>
#include <linux/videodev2.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>

#include "api/registry.h"
#include "hardware/usb_identity.h"
#include "linux_platform/capture_node.h"
#include "linux_platform/hidraw.h"
#include "linux_platform/video_devices.h"
#include "sysfs_tree.h"

namespace lv::platform::linuxos {
namespace {

// Catches a failure reported as success or a call that goes on with a bad
// descriptor: each step of a node that cannot be a camera's gives -errno
// and nothing streams.
TEST(CaptureNodeErrors, EachStepOfANodeThatIsNoCameraFails) {
  const std::string file = testing::TempDir() + "not-a-node";
  std::ofstream(file) << "x";
  struct Case {
    std::string path;
    int open;
    int query;
  };
  for (const Case& c : {Case{"/nonexistent/video0", -ENOENT, 0}, Case{file, 0, -ENOTTY},
                        Case{"/dev/null", 0, -ENOTTY}}) {
    SCOPED_TRACE(c.path);
    CaptureNode node(c.path);
    ASSERT_EQ(node.Open(), c.open);
    if (c.open != 0) continue;
    bool capture = true;
    EXPECT_EQ(node.IsVideoCapture(&capture), c.query);
    EXPECT_TRUE(node.Modes().empty());
    V4l2Mode mode{v4l2_fourcc('Y', 'U', 'Y', 'V'), 1280, 720, 1, 30};
    EXPECT_LT(node.GetFormat(&mode), 0);
    EXPECT_LT(node.SetFormat(&mode), 0);
    EXPECT_LT(node.StartStreaming(4), 0);
    EXPECT_FALSE(node.Streaming());
    V4l2Frame frame;
    EXPECT_LT(node.Dequeue(&frame), 0);
    node.StopStreaming();
  }
  unlink(file.c_str());
}

// Catches feature reports sent on handles that may not carry them and
// descriptions made up for nodes that have none: an unknown handle, a
// handle without read and write access, a node that is no HID device.
TEST(HidrawErrors, HandlesThatCannotCarryReportsRefuseThem) {
  LinuxHid hid(linuxtest::RecordedRig());
  std::vector<std::string> paths;
  ASSERT_TRUE(hid.EnumeratePresent(&paths));
  EXPECT_EQ(paths, std::vector<std::string>{"/dev/hidraw0"});
  EXPECT_EQ(hid.Open("/nonexistent/hidraw0", kAccessRead | kAccessWrite, 0), kInvalidHidHandle);
  uint8_t report[5] = {0x87};
  EXPECT_FALSE(hid.SetFeature(12345, report, sizeof report));
  EXPECT_FALSE(hid.GetFeature(12345, report, sizeof report));
  HidAttributes attributes;
  EXPECT_FALSE(hid.GetAttributes(12345, &attributes));

  const HidHandle query = hid.Open("/dev/null", kAccessNone, kShareRead | kShareWrite);
  ASSERT_NE(query, kInvalidHidHandle);
  EXPECT_FALSE(hid.SetFeature(query, report, sizeof report)) << "a report on a query handle";
  HidCaps caps;
  EXPECT_FALSE(hid.GetCaps(query, &caps));
  EXPECT_FALSE(hid.GetAttributes(query, &attributes));
  hid.Close(query);
  const HidHandle both = hid.Open("/dev/null", kAccessRead | kAccessWrite, 0);
  ASSERT_NE(both, kInvalidHidHandle);
  EXPECT_FALSE(hid.SetFeature(both, report, sizeof report));  // not a hidraw node
  EXPECT_FALSE(hid.SetFeature(both, report, 0));
  EXPECT_FALSE(hid.SetFeature(both, nullptr, 5));
  hid.Close(both);
  EXPECT_FALSE(hid.GetFeature(both, report, sizeof report)) << "a closed handle";
}

// Catches a device path the registry cannot read the camera's ids from,
// or that the capture layer's search would not match: the rig's capture
// node gives the ids in lower case with its interface, bus path and node.
TEST(DevicePath, CarriesTheIdsTheRegistryReads) {
  const std::vector<DeviceNode> nodes = ListVideoNodes(linuxtest::RecordedRig());
  ASSERT_FALSE(nodes.empty());
  const std::string path = DevicePathOf(nodes[0]);
  EXPECT_EQ(path, "usb#vid_eb1a&pid_7585&mi_00#1-1#/dev/video0");
  EXPECT_NE(path.find(hardware::kDeviceKey), std::string::npos);
  const std::string upper = NormalisePath(path);
  uint16_t vendor = 0, product = 0;
  ASSERT_TRUE(ParseUsbId(upper, "VID_", &vendor));
  ASSERT_TRUE(ParseUsbId(upper, "PID_", &product));
  EXPECT_EQ(vendor, 0xEB1A);
  EXPECT_EQ(product, 0x7585);
}

}  // namespace
}  // namespace lv::platform::linuxos
