// What a program finds of the camera before it streams: the format its
// stream starts in (not the one the node kept from the program before),
// and a camera whose capture node the user may not open.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/videodev2.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "linux_platform/ioctl.h"
#include "linux_platform/video_devices.h"
#include "platform/com.h"
#include "platform/video.h"
#include "sysfs_tree.h"

namespace lv::platform::linuxos {
namespace {

using linuxtest::SysfsTree;

// A node offering `formats` at 1280x720 and 1920x1080, 30 and 15 frames a
// second, whose current format is `kept` at 1280x720.
std::vector<uint32_t> g_formats;
uint32_t g_kept = 0;

int Answer(int, unsigned long request, void* argument) {
  if (request == VIDIOC_ENUM_FMT) {
    auto* f = static_cast<v4l2_fmtdesc*>(argument);
    if (f->index >= g_formats.size()) return -EINVAL;
    f->pixelformat = g_formats[f->index];
    return 0;
  }
  if (request == VIDIOC_ENUM_FRAMESIZES) {
    auto* s = static_cast<v4l2_frmsizeenum*>(argument);
    if (s->index >= 2) return -EINVAL;
    s->type = V4L2_FRMSIZE_TYPE_DISCRETE;
    s->discrete.width = s->index == 0 ? 1280 : 1920;
    s->discrete.height = s->index == 0 ? 720 : 1080;
    return 0;
  }
  if (request == VIDIOC_ENUM_FRAMEINTERVALS) {
    auto* i = static_cast<v4l2_frmivalenum*>(argument);
    if (i->index >= 2) return -EINVAL;
    i->type = V4L2_FRMIVAL_TYPE_DISCRETE;
    i->discrete = {1, i->index == 0 ? 30u : 15u};
    return 0;
  }
  if (request == VIDIOC_G_FMT) {
    auto* f = static_cast<v4l2_format*>(argument);
    f->fmt.pix.pixelformat = g_kept;
    f->fmt.pix.width = 1280;
    f->fmt.pix.height = 720;
    return 0;
  }
  return -ENOTTY;
}

// The format the stream configuration of a new capture filter reports.
MediaType ConfiguredFormat() {
  auto device = std::make_shared<VideoDevice>();
  device->node.devNode = "/dev/null";
  ComPtr<IBaseFilter> filter;
  EXPECT_EQ(MakeCaptureFilter(device, filter.Receive()), S_OK);
  MediaType type;
  if (!filter) return type;
  ComPtr<IEnumPins> pins;
  EXPECT_EQ(filter->EnumPins(pins.Receive()), S_OK);
  ComPtr<IPin> pin;
  EXPECT_EQ(pins->Next(pin.Receive()), S_OK);
  ComPtr<IAMStreamConfig> config;
  EXPECT_TRUE(Succeeded(pin->QueryInterface(IAMStreamConfig::kIid, config.ReceiveVoid())));
  if (config) {
    EXPECT_EQ(config->GetFormat(&type), S_OK);
  }
  return type;
}

class CaptureStart : public ::testing::Test {
 protected:
  void SetUp() override { SetIoctlHandler(&Answer); }
  void TearDown() override { SetIoctlHandler(nullptr); }
};

// Catches a run that streams in whatever format the node was left in by
// the program before (a node keeps its format between programs): the
// stream starts in YUY2, at the node's size, where the node offers it,
// and in the node's own format where it does not.
TEST_F(CaptureStart, TheStreamStartsInYuy2NotInTheFormatTheNodeKept) {
  const uint32_t yuyv = V4L2_PIX_FMT_YUYV;
  const uint32_t mjpg = V4L2_PIX_FMT_MJPEG;
  g_formats = {yuyv, mjpg};
  g_kept = mjpg;
  const MediaType kept = ConfiguredFormat();
  ASSERT_TRUE(kept.format);
  EXPECT_EQ(kept.subType, kSubtypeYuy2);
  EXPECT_EQ(kept.format->bitmap.width, 1280);
  EXPECT_EQ(kept.format->bitmap.height, 720);

  g_formats = {mjpg};
  const MediaType only = ConfiguredFormat();
  ASSERT_TRUE(only.format);
  EXPECT_EQ(only.subType, kSubtypeMjpg);
}

// "exit N" with the child's result, or "signal N".
std::string InChild(const std::function<int()>& body) {
  const pid_t child = fork();
  if (child == 0) _exit(body());
  int status = 0;
  if (child < 0 || waitpid(child, &status, 0) != child) return "no child";
  if (WIFSIGNALED(status)) return "signal " + std::to_string(WTERMSIG(status));
  return "exit " + std::to_string(WEXITSTATUS(status));
}

// Catches a user who may not open the camera's nodes being told "no
// camera" while it is plugged in, or told to change the permissions of
// its metadata node, which the library never opens: the search names the
// capture node and the reason, says the fix for it alone, and finds the
// camera's nodes again at the next search once the user may open them.
TEST(CameraAccess, ACaptureNodeThatCannotBeOpenedIsNamedWithoutTheMetadataNode) {
  if (getuid() != 0) GTEST_SKIP() << "needs root to act as another user";
  SysfsTree tree;
  tree.AddUsbDevice("1-1", "eb1a", "7585");
  tree.AddVideoNode("1-1", 0, "video0", 0);
  tree.AddVideoNode("1-1", 0, "video1", 1);
  chmod(tree.Root().c_str(), 0755);
  const std::string dev = tree.Roots().dev;
  mkdir(dev.c_str(), 0755);
  for (const char* node : {"video0", "video1"}) {
    std::ofstream(dev + "/" + node) << "";
    chmod((dev + "/" + node).c_str(), 0600);
  }
  const std::string err = tree.Root() + "/stderr";
  const std::string result = InChild([&] {
    const int file = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
    if (file < 0 || dup2(file, 2) < 0) return 10;
    if (seteuid(65534) != 0) return 11;
    VideoWorld world;
    system::DeviceCatalog catalog;
    world.Refresh(tree.Roots(), catalog);
    const Description refused = world.Describe(tree.Roots());
    if (refused.refusedNode != dev + "/video0") return 1;
    if (refused.refusedError != EACCES || refused.usbPath != "1-1") return 2;
    // Allowed now: opened, found no capture node (these files are none),
    // and nothing refused any more.
    if (seteuid(0) != 0) return 12;
    world.Refresh(tree.Roots(), catalog);
    if (!world.Describe(tree.Roots()).refusedNode.empty()) return 3;
    return 0;
  });
  EXPECT_EQ(result, "exit 0");
  std::stringstream text;
  text << std::ifstream(err).rdbuf();
  const std::string said = text.str();
  EXPECT_NE(said.find("cannot open " + dev + "/video0: Permission denied"), std::string::npos)
      << said;
  EXPECT_NE(said.find("group rule"), std::string::npos) << said;
  EXPECT_EQ(said.find("video1"), std::string::npos) << said;
}

}  // namespace
}  // namespace lv::platform::linuxos
