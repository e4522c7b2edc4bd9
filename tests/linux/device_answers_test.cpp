// The capture node's lists against a device played in the system's place
// (the Ioctl handler): answers a real camera never gives but a device or
// driver might.
#include <gtest/gtest.h>
#include <linux/videodev2.h>

#include <cerrno>
#include <cstdint>
#include <vector>

#include "linux_platform/capture_node.h"
#include "linux_platform/ioctl.h"

namespace lv::platform::linuxos {
namespace {

struct Size {
  uint32_t width, height;
};

// The device's lists: its formats in order, and for every format the same
// sizes, each with the same intervals (frames per second).
struct Lists {
  std::vector<uint32_t> formats;
  std::vector<Size> sizes;
  std::vector<uint32_t> rates;
};
Lists g_lists;

int Answer(int, unsigned long request, void* argument) {
  const Lists& l = g_lists;
  if (request == VIDIOC_ENUM_FMT) {
    auto* f = static_cast<v4l2_fmtdesc*>(argument);
    if (f->index >= l.formats.size()) return -EINVAL;
    f->pixelformat = l.formats[f->index];
    return 0;
  }
  if (request == VIDIOC_ENUM_FRAMESIZES) {
    auto* s = static_cast<v4l2_frmsizeenum*>(argument);
    if (s->index >= l.sizes.size()) return -EINVAL;
    s->type = V4L2_FRMSIZE_TYPE_DISCRETE;
    s->discrete.width = l.sizes[s->index].width;
    s->discrete.height = l.sizes[s->index].height;
    return 0;
  }
  if (request == VIDIOC_ENUM_FRAMEINTERVALS) {
    auto* i = static_cast<v4l2_frmivalenum*>(argument);
    if (i->index >= l.rates.size()) return -EINVAL;
    i->type = V4L2_FRMIVAL_TYPE_DISCRETE;
    i->discrete = {1, l.rates[i->index]};
    return 0;
  }
  return -ENOTTY;
}

class DeviceAnswers : public ::testing::Test {
 protected:
  void SetUp() override { SetIoctlHandler(&Answer); }
  void TearDown() override { SetIoctlHandler(nullptr); }
};

// Catches a format or size listed twice becoming two runs of modes: the
// capture filter then offers the size twice and gathers its intervals from
// both runs, out of order, where the library promises them shortest first.
TEST_F(DeviceAnswers, AFormatOrSizeListedTwiceIsOneRunOfModes) {
  const uint32_t yuyv = V4L2_PIX_FMT_YUYV;
  const uint32_t mjpg = V4L2_PIX_FMT_MJPEG;
  g_lists = {{yuyv, mjpg, yuyv}, {{1280, 720}, {1920, 1080}, {1280, 720}}, {15, 30}};
  CaptureNode node("/dev/null");
  ASSERT_EQ(node.Open(), 0);
  const std::vector<V4l2Mode> modes = node.Modes();
  struct Expected {
    uint32_t format, width, height, rate;
  };
  const Expected expected[] = {
      {yuyv, 1280, 720, 30}, {yuyv, 1280, 720, 15}, {yuyv, 1920, 1080, 30}, {yuyv, 1920, 1080, 15},
      {mjpg, 1280, 720, 30}, {mjpg, 1280, 720, 15}, {mjpg, 1920, 1080, 30}, {mjpg, 1920, 1080, 15}};
  ASSERT_EQ(modes.size(), std::size(expected));
  for (size_t i = 0; i < modes.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(modes[i].pixelFormat, expected[i].format);
    EXPECT_EQ(modes[i].width, expected[i].width);
    EXPECT_EQ(modes[i].height, expected[i].height);
    EXPECT_EQ(modes[i].numerator, 1u);
    EXPECT_EQ(modes[i].denominator, expected[i].rate);
  }
}

}  // namespace
}  // namespace lv::platform::linuxos
