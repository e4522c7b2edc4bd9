// What a program finds of the camera before it streams: the format its
// stream starts in (not the one the node kept from the program before).
#include <gtest/gtest.h>
#include <linux/videodev2.h>

#include <cerrno>
#include <vector>

#include "platform/com.h"
#include "platform/linux/ioctl.h"
#include "platform/linux/video_devices.h"
#include "platform/video.h"

namespace lv::platform::linuxos {
namespace {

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

}  // namespace
}  // namespace lv::platform::linuxos
