// The capture object against the simulated camera: device choice, the
// preview graph and its hidden renderer, resolution changes and teardown.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "capture/capture.h"
#include "capture/newest_frame.h"
#include "capture/yuv_convert.h"
#include "sim/video.h"
#include "support/sim_fixture.h"

namespace lv::capture {
namespace {

using platform::Guid;
using test::Capture;

class CaptureGraphTest : public test::SimWorldTest {
 protected:
  // Grabs into a buffer of the frame's size; the result and the bytes.
  static int32_t Grab(int width, int height, std::vector<uint8_t>* out) {
    out->assign(static_cast<size_t>(width) * height * 3, 0);
    return Capture().Grab(out->data(), out->size());
  }
  static std::vector<std::string> Messages() { return Events({"message "}); }
  static size_t GraphEvents() { return Events({"graph.", "builder.", "grabber."}).size(); }
};

// The search reports the first matching display name, cut to the limit
// and terminated, and leaves the rest of the buffer alone.
TEST_F(CaptureGraphTest, OpenReportsTheCamerasDisplayName) {
  char name[1024];
  std::memset(name, '#', sizeof name);
  ASSERT_EQ(Capture().Open(name, 1023), 0);
  EXPECT_EQ(std::string(name), sim::CameraDevice(0).displayName);
  EXPECT_TRUE(Capture().Exists());

  std::memset(name, '#', sizeof name);
  ASSERT_EQ(Capture().Open(name, 10), 0);
  EXPECT_EQ(std::string(name), sim::CameraDevice(0).displayName.substr(0, 10));
  EXPECT_EQ(name[11], '#');
}

// The key is matched case-sensitively: a display name with it in upper
// case is not the camera, and a graph cannot be built without one.
TEST_F(CaptureGraphTest, UpperCaseKeyIsNotMatched) {
  sim::VideoDeviceInfo shouting = sim::CameraDevice(0);
  shouting.displayName = "@device:pnp:\\\\?\\usb#VID_EB1A&PID_7585&mi_00#x#{guid}\\global";
  sim::SetVideoDevices({shouting});
  char name[8] = "keep";
  EXPECT_EQ(Capture().Open(name, 7), -1);
  EXPECT_STREQ(name, "keep");
  EXPECT_EQ(Capture().Start(), 1);
  EXPECT_EQ(Messages(), std::vector<std::string>{"message Can't build the preview-graph! Maybe "
                                                 "another application is using the capture "
                                                 "device."});
}

// With two cameras the search reports the first, while the graph is built
// on the last one found.
TEST_F(CaptureGraphTest, TwoCamerasOpenReportsFirstGraphUsesLast) {
  sim::VideoDeviceInfo other = sim::CameraDevice(0);
  other.displayName = "@device:pnp:\\\\?\\usb#vid_046d&pid_0825#webcam#{guid}\\global";
  sim::SetVideoDevices({other, sim::CameraDevice(1), sim::CameraDevice(2)});
  char name[1024];
  ASSERT_EQ(Capture().Open(name, 1023), 0);
  EXPECT_EQ(std::string(name), sim::CameraDevice(1).displayName);
  ASSERT_EQ(Capture().Start(), 0);
  EXPECT_EQ(sim::StreamingDevice(), 2);
}

// The preview graph runs, connects in YUY2 whatever the camera's current
// subtype, and each grab is exactly the conversion of the bytes the camera
// delivered: a whole frame carrying its own signature.
TEST_F(CaptureGraphTest, StartStreamsYuy2Frames) {
  sim::SetVideoSubtype(platform::kSubtypeMjpg);
  ASSERT_EQ(Capture().Start(), 0);
  EXPECT_TRUE(Messages().empty());
  const FrameFormat format = Capture().Record().Format();
  EXPECT_EQ(format.subtype, platform::kSubtypeYuy2);
  EXPECT_EQ(format.width, 1920);
  EXPECT_EQ(format.height, 1080);

  std::vector<uint8_t> out;
  EXPECT_EQ(Grab(1920, 1080, &out), 1);  // nothing delivered yet
  for (int frame = 0; frame < 2; ++frame) {
    ASSERT_EQ(sim::DeliverFrames(1), 1);
    const sim::DeliveredFrame delivered = sim::LastDeliveredFrame();
    ASSERT_EQ(delivered.subtype, platform::kSubtypeYuy2);
    std::vector<uint8_t> expected(out.size());
    ConvertYuv422ToBgr(delivered.bytes.data(), expected.data(), 1920, 1080, Yuv422Order::kYuy2);
    ASSERT_EQ(Grab(1920, 1080, &out), 0);
    EXPECT_EQ(out, expected);
    uint32_t signature = 0;
    EXPECT_TRUE(sim::FrameIsWhole(out.data(), 1920, 1080, &signature));
    EXPECT_EQ(signature, delivered.number);
  }
}

// The renderer stays in the graph but is owned by the stored window,
// styled 0x80, hidden and shrunk to one pixel at the origin.
TEST_F(CaptureGraphTest, RendererWindowIsOwnedAndHidden) {
  auto* window = reinterpret_cast<platform::WindowHandle>(uintptr_t{0x1234});
  EXPECT_EQ(Capture().SetWindow(window), 0);
  ASSERT_EQ(Capture().Start(), 0);
  const sim::RendererWindow w = sim::LastRendererWindow();
  EXPECT_TRUE(w.exists);
  EXPECT_EQ(w.owner, window);
  EXPECT_EQ(w.style, 0x80);
  EXPECT_FALSE(w.visible);
  EXPECT_EQ(w.left, 0);
  EXPECT_EQ(w.top, 0);
  EXPECT_EQ(w.width, 1);
  EXPECT_EQ(w.height, 1);
  EXPECT_EQ(Events({"window."}),
            (std::vector<std::string>{"window.owner 1234", "window.style 0x80", "window.visible 0",
                                      "window.position 0 0 1 1"}));
}

// A second start on the same object builds nothing and reports 1.
TEST_F(CaptureGraphTest, SecondStartDoesNothing) {
  ASSERT_EQ(Capture().Start(), 0);
  const size_t before = GraphEvents();
  EXPECT_EQ(Capture().Start(), 1);
  EXPECT_EQ(GraphEvents(), before);
  EXPECT_EQ(sim::DeliverFrames(1), 1);
}

// A resolution change takes the camera's current subtype at the new size,
// in order: stop, downstream removal, stream configuration (interleaved,
// then video; the capture filter, still in the graph, is not added twice),
// grabber type, re-render (preview then capture), run; frames delivered before it are gone, and the
// grab is the frame as delivered (RGB24 is copied unchanged).
TEST_F(CaptureGraphTest, ResolutionChangeRebuildsAtTheNewSize) {
  sim::SetVideoSubtype(platform::kSubtypeRgb24);
  ASSERT_EQ(Capture().Start(), 0);
  ASSERT_EQ(sim::DeliverFrames(1), 1);  // a 1920 x 1080 frame left waiting
  sim::Log().Clear();

  Capture().SetResolution(1280, 720);
  EXPECT_TRUE(Messages().empty());
  EXPECT_EQ(Events({"graph.run", "graph.stop", "graph.remove", "graph.add", "builder.",
                    "video.format", "grabber.media_type"}),
            (std::vector<std::string>{
                "graph.stop",
                "graph.remove Video Renderer",
                "graph.remove Grabber",
                "builder.find_interface capture interleaved failed",
                "builder.find_interface capture video ok",
                "video.format 0 RGB24 1280x720",
                "grabber.media_type RGB24 1280x720",
                "graph.add Grabber",
                "builder.render preview interleaved failed",
                "graph.add Video Renderer",
                "builder.render capture video ok",
                "graph.run",
            }));
  EXPECT_EQ(Capture().Record().DeliveryFlag(), 1);
  std::vector<uint8_t> out;
  EXPECT_EQ(Grab(1280, 720, &out), 1);  // the old frame was dropped

  ASSERT_EQ(sim::DeliverFrames(1), 1);
  const sim::DeliveredFrame delivered = sim::LastDeliveredFrame();
  EXPECT_EQ(delivered.subtype, platform::kSubtypeRgb24);
  EXPECT_EQ(delivered.width, 1280);
  ASSERT_EQ(Grab(1280, 720, &out), 0);
  EXPECT_EQ(out, delivered.bytes);
  std::vector<uint8_t> scene(out.size());
  sim::RenderScene(delivered.number, 1280, 720, delivered.sensor, scene.data());
  EXPECT_EQ(out, scene);
}

// A UYVY stream: each grab is exactly the UYVY conversion of the delivered
// bytes, and the notice comes once however many frames are grabbed.
TEST_F(CaptureGraphTest, UyvyStreamConvertsTheDeliveredBytes) {
  sim::SetVideoSubtype(platform::kSubtypeUyvy);
  ASSERT_EQ(Capture().Start(), 0);
  Capture().SetResolution(1280, 720);
  std::vector<uint8_t> out, expected(1280 * 720 * 3);
  for (int frame = 0; frame < 3; ++frame) {
    ASSERT_EQ(sim::DeliverFrames(1), 1);
    const sim::DeliveredFrame delivered = sim::LastDeliveredFrame();
    ASSERT_EQ(delivered.subtype, platform::kSubtypeUyvy);
    ConvertYuv422ToBgr(delivered.bytes.data(), expected.data(), 1280, 720, Yuv422Order::kUyvy);
    ASSERT_EQ(Grab(1280, 720, &out), 0);
    EXPECT_EQ(out, expected);
    EXPECT_TRUE(sim::FrameIsWhole(out.data(), 1280, 720));
  }
  EXPECT_EQ(Messages(), std::vector<std::string>{"message MEDIASUBTYPE_UYVY"});
}

// A capture pin without stream configuration: the resolution change stops
// the graph and leaves frame delivery off.
TEST_F(CaptureGraphTest, ResolutionChangeWithoutStreamConfigurationStaysStopped) {
  ASSERT_EQ(Capture().Start(), 0);
  sim::ArmFault("video.stream_config");
  Capture().SetResolution(1280, 720);
  EXPECT_EQ(sim::StreamingDevice(), -1);
  EXPECT_EQ(sim::DeliverFrames(1), 0);
  EXPECT_EQ(Capture().Record().DeliveryFlag(), 0);
  EXPECT_TRUE(Messages().empty());
  // Frames that still reach the callback are dropped.
  uint8_t bytes[16] = {};
  EXPECT_EQ(Capture().Callback()->BufferCB(0, bytes, 16), platform::S_OK);
  std::vector<uint8_t> out;
  EXPECT_EQ(Grab(1280, 720, &out), 1);
}

// Stop empties the graph, hands the renderer window back hidden, balances
// the object runtime and destroys the object; the stream is gone.
TEST_F(CaptureGraphTest, StopTearsTheGraphDown) {
  ASSERT_EQ(Capture().Start(), 0);
  const int initsBefore = static_cast<int>(Events({"com.init"}).size());
  EXPECT_EQ(initsBefore, 2);  // bridge control, then the capture object
  sim::Log().Clear();
  Capture().Stop();
  EXPECT_FALSE(Capture().Exists());
  EXPECT_EQ(sim::StreamingDevice(), -1);
  EXPECT_EQ(Events({"graph.remove"}).size(), 3u);
  EXPECT_EQ(Events({"com.uninit"}).size(), 1u);
  const sim::RendererWindow w = sim::LastRendererWindow();
  EXPECT_EQ(w.owner, nullptr);
  EXPECT_FALSE(w.visible);
  EXPECT_EQ(sim::DeliverFrames(1), 0);
}

// Stop without an object does nothing at all.
TEST_F(CaptureGraphTest, StopWithoutObjectDoesNothing) {
  Capture().Stop();
  EXPECT_FALSE(Capture().Exists());
  EXPECT_TRUE(sim::Log().Events().empty());
  Capture().SetResolution(1280, 720);  // nor does a resolution change
  EXPECT_TRUE(sim::Log().Events().empty());
}

// After a stop, a start makes a new object (reopening bridge control) and
// streams again.
TEST_F(CaptureGraphTest, RestartAfterStopStreamsAgain) {
  ASSERT_EQ(Capture().Start(), 0);
  Capture().Stop();
  sim::Log().Clear();
  ASSERT_EQ(Capture().Start(), 0);
  EXPECT_EQ(Events({"com.init"}).size(), 2u);
  ASSERT_EQ(sim::DeliverFrames(1), 1);
  std::vector<uint8_t> out;
  EXPECT_EQ(Grab(1920, 1080, &out), 0);
  EXPECT_TRUE(sim::FrameIsWhole(out.data(), 1920, 1080));
}

}  // namespace
}  // namespace lv::capture
