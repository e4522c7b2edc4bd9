// Requests to a capture node whose failure the platform goes on from (a
// rate it cannot read, a stop the node refuses) against a device played in
// the system's place: each is traced to the debug output with the node and
// the system's words.
#include <gtest/gtest.h>
#include <linux/videodev2.h>

#include <cerrno>
#include <string>
#include <vector>

#include "linux_platform/capture_node.h"
#include "linux_platform/ioctl.h"
#include "support/sim_fixture.h"

namespace lv::platform::linuxos {
namespace {

using Lines = std::vector<std::string>;

// The request that fails, how, and whether only its release form (no
// buffers) does.
unsigned long g_failing = 0;
int g_error = 0;
bool g_onlyRelease = false;

int Answer(int, unsigned long request, void* argument) {
  if (request == g_failing) {
    const bool release =
        request == VIDIOC_REQBUFS && static_cast<v4l2_requestbuffers*>(argument)->count == 0;
    if (!g_onlyRelease || release) return -g_error;
  }
  if (request == VIDIOC_G_FMT) {
    auto* f = static_cast<v4l2_format*>(argument);
    f->fmt.pix.pixelformat = V4L2_PIX_FMT_YUYV;
    f->fmt.pix.width = 1280;
    f->fmt.pix.height = 720;
    return 0;
  }
  if (request == VIDIOC_G_PARM) {
    static_cast<v4l2_streamparm*>(argument)->parm.capture.timeperframe = {1, 30};
    return 0;
  }
  if (request == VIDIOC_QUERYBUF) {
    auto* b = static_cast<v4l2_buffer*>(argument);
    b->length = 4096;
    b->m.offset = 0;
    return 0;
  }
  if (request == VIDIOC_REQBUFS || request == VIDIOC_QBUF || request == VIDIOC_STREAMON ||
      request == VIDIOC_STREAMOFF) {
    return 0;
  }
  return -ENOTTY;
}

class TracedRequests : public test::SimWorldTest {
 protected:
  void SetUp() override {
    SimWorldTest::SetUp();
    SetIoctlHandler(&Answer);
    SetTraceOutput(test::TheLibrary().Platform().debug);
  }
  void TearDown() override {
    SetIoctlHandler(nullptr);
    SetTraceOutput(nullptr);
    g_failing = 0;
    g_onlyRelease = false;
    SimWorldTest::TearDown();
  }
};

// Catches a failed request that the node goes on from without a trace: a
// frame interval that cannot be read leaves the mode without a rate, and a
// stop whose requests fail still ends the stream. A descriptor that never
// had buffers (a node only looked at) is not traced when the release is
// refused, as it is while another descriptor streams.
TEST_F(TracedRequests, RequestsTheNodeGoesOnFromAreTraced) {
  // /dev/zero maps like a capture node's buffers.
  const std::string node = "/dev/zero";
  const std::string p = "debug lumenvista-hd: Unable to ";
  struct Case {
    const char* what;
    unsigned long request;
    int error;
    bool onlyRelease;
    bool streams;
    Lines debug;
  };
  const Case cases[] = {
      {"rate",
       VIDIOC_G_PARM,
       EINVAL,
       false,
       false,
       {p + "get the frame interval on " + node + ": Invalid argument"}},
      {"stop",
       VIDIOC_STREAMOFF,
       ENODEV,
       false,
       true,
       {p + "stop streaming on " + node + ": No such device"}},
      {"release",
       VIDIOC_REQBUFS,
       EBUSY,
       true,
       true,
       {p + "release the buffers on " + node + ": Device or resource busy"}},
      {"release, never streamed", VIDIOC_REQBUFS, EBUSY, true, false, {}},
  };
  for (const Case& c : cases) {
    sim::Log().Clear();
    g_failing = c.request;
    g_error = c.error;
    g_onlyRelease = c.onlyRelease;
    {
      CaptureNode capture(node);
      ASSERT_EQ(capture.Open(), 0) << c.what;
      V4l2Mode mode;
      EXPECT_EQ(capture.GetFormat(&mode), 0) << c.what;
      EXPECT_EQ(mode.width, 1280u) << c.what;
      EXPECT_EQ(mode.denominator, c.request == VIDIOC_G_PARM ? 0u : 30u) << c.what;
      if (c.streams) {
        ASSERT_EQ(capture.StartStreaming(2), 0) << c.what;
      }
      capture.StopStreaming();
    }
    EXPECT_EQ(Events({"debug"}), c.debug) << c.what;
  }
}

}  // namespace
}  // namespace lv::platform::linuxos
