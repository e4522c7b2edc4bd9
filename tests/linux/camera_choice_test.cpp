// Several cameras on the Linux platform: the listing the choice is made
// from, and what a choice in force does to the bridge's interfaces and its
// lock, on small sysfs trees.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "linux_platform/camera_lock.h"
#include "linux_platform/hidraw.h"
#include "linux_platform/video_devices.h"
#include "platform/cameras.h"
#include "sysfs_tree.h"

namespace lv::platform::linuxos {
namespace {

using linuxtest::SysfsTree;

// Two cameras with a webcam between them on the bus: the second in bus
// order has a serial number, the first an HID interface on each.
class TwoCameras : public ::testing::Test {
 protected:
  TwoCameras() {
    tree_.AddUsbDevice("1-3", "eb1a", "7585", "Lumenvista HD", 7);
    tree_.AddVideoNode("1-3", 0, "video2", 0);
    tree_.AddVideoNode("1-3", 0, "video3", 1);
    tree_.AddHidrawNode("1-3", 2, "hidraw1");
    tree_.Write("devices/pci0000:00/usb1/1-3/serial", "LV0042\n");
    tree_.AddUsbDevice("1-2", "046d", "0825", "Webcam", 5);
    tree_.AddVideoNode("1-2", 0, "video4", 0);
    tree_.AddUsbDevice("1-1.4", "eb1a", "7585", "Lumenvista HD", 3);
    tree_.AddVideoNode("1-1.4", 0, "video0", 0);
    tree_.AddVideoNode("1-1.4", 0, "video1", 1);
    tree_.AddHidrawNode("1-1.4", 2, "hidraw0");
  }
  ~TwoCameras() override { DeviceChoice::Instance().Reset(); }

  std::string Dev(const std::string& name) const { return tree_.Roots().dev + "/" + name; }
  std::vector<std::string> HidPaths() const {
    LinuxHid hid(tree_.Roots());
    std::vector<std::string> paths;
    EXPECT_TRUE(hid.EnumeratePresent(&paths));
    return paths;
  }
  void Choose(const std::string& choice) {
    DeviceChoice::Instance().Request(choice);
    (void)DeviceChoice::Instance().Commit(ListCameraDevices(tree_.Roots()));
  }

  SysfsTree tree_;
};

// Catches a listing out of bus order, one that takes a metadata node or
// another maker's device for a camera, or pairs a camera with the other
// one's control node.
TEST_F(TwoCameras, AreListedInBusOrderWithTheirNodes) {
  const std::vector<CameraListing> cameras = ListCameraDevices(tree_.Roots());
  ASSERT_EQ(cameras.size(), 2u);
  EXPECT_EQ(cameras[0].videoNode, Dev("video0"));
  EXPECT_EQ(cameras[0].controlNode, Dev("hidraw0"));
  EXPECT_EQ(cameras[0].usbPath, "1-1.4");
  EXPECT_EQ(cameras[0].serial, "");
  EXPECT_EQ(cameras[1].videoNode, Dev("video2"));
  EXPECT_EQ(cameras[1].controlNode, Dev("hidraw1"));
  EXPECT_EQ(cameras[1].usbPath, "1-3");
  EXPECT_EQ(cameras[1].serial, "LV0042");
  EXPECT_NE(cameras[1].displayName.find("vid_eb1a&pid_7585"), std::string::npos);
  EXPECT_NE(cameras[1].displayName.find("#1-3#" + Dev("video2")), std::string::npos);
}

// Catches a bridge or a lock that stays with the first camera while the
// stream is the chosen one's, and a choice naming nothing that falls back
// to some camera: each way of naming reaches the same camera's interface
// and lock; without a choice the two cameras' processes share the first
// camera's.
TEST_F(TwoCameras, TheChoiceInForceGivesTheBridgeAndTheLock) {
  struct Case {
    std::string choice;
    std::vector<std::string> hid;
    std::string lock;
  };
  const std::vector<Case> cases = {
      {"", {Dev("hidraw0")}, Dev("video0")},
      {"LV0042", {Dev("hidraw1")}, Dev("video2")},
      {"1-3", {Dev("hidraw1")}, Dev("video2")},
      {Dev("hidraw1"), {Dev("hidraw1")}, Dev("video2")},
      {Dev("video0"), {Dev("hidraw0")}, Dev("video0")},
      {"1-2", {}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.choice);
    Choose(c.choice);
    EXPECT_EQ(HidPaths(), c.hid);
    EXPECT_EQ(CameraLockNode(tree_.Roots()), c.lock);
  }
}

// With one camera attached and no choice, nothing is hidden: the listings
// are as they always were.
TEST(OneCamera, WithoutAChoiceNothingIsHidden) {
  SysfsTree tree;
  tree.AddUsbDevice("1-1", "eb1a", "7585");
  tree.AddVideoNode("1-1", 0, "video0", 0);
  tree.AddHidrawNode("1-1", 2, "hidraw0");
  tree.AddHidrawNode("1-1", 3, "hidraw1");
  EXPECT_FALSE(DeviceChoice::Instance().Commit(ListCameraDevices(tree.Roots())));
  EXPECT_EQ(DeviceChoice::Instance().InForce(), "");
  LinuxHid hid(tree.Roots());
  std::vector<std::string> paths;
  ASSERT_TRUE(hid.EnumeratePresent(&paths));
  EXPECT_EQ(paths, (std::vector<std::string>{tree.Roots().dev + "/hidraw0",
                                             tree.Roots().dev + "/hidraw1"}));
  EXPECT_EQ(CameraLockNode(tree.Roots()), tree.Roots().dev + "/video0");
}

}  // namespace
}  // namespace lv::platform::linuxos
