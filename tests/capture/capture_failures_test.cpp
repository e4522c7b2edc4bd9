// Every row of the capture layer's failure table: the step that fails, the
// exact message the user sees, and what start reports.
#include <gtest/gtest.h>

#include <vector>

#include "capture/capture.h"
#include "capture/newest_frame.h"
#include "sim/video.h"
#include "support/sim_fixture.h"

namespace lv::capture {
namespace {

using test::Capture;

const std::string kRenderMessage =
    "Can't build the preview-graph! Maybe another application is using the capture device.";

class CaptureFailuresTest : public test::SimWorldTest {
 protected:
  static std::vector<std::string> Messages() {
    std::vector<std::string> texts;
    for (const auto& e : Events({"message "})) texts.push_back(e.substr(8));
    return texts;
  }
  static std::string Create(const platform::Guid& clsid) {
    return "com.create " + clsid.ToString();
  }
};

// Each failing step, armed for every take, with its message and the result
// of start. A build that fails reports 1; a graph that does not run still
// reports 0; a failed preview render alone falls back to the capture pin.
TEST_F(CaptureFailuresTest, EachFailingStepShowsItsMessage) {
  const struct {
    const char* what;
    std::vector<std::string> faults;
    int devices;
    std::vector<std::string> messages;
    int32_t start;
    bool streams;
  } cases[] = {
      {"object runtime",
       {"com.init"},
       1,
       {"CoInitialize Failed!\n", "Failed to get video interfaces!"},
       1,
       false},
      {"graph builder",
       {Create(platform::kClsidCaptureGraphBuilder2)},
       1,
       {"Failed to get video interfaces!"},
       1,
       false},
      {"filter graph",
       {Create(platform::kClsidFilterGraph)},
       1,
       {"Failed to get video interfaces!"},
       1,
       false},
      {"no device enumerator", {"devenum.create"}, 1, {}, 1, false},
      {"no video input device", {}, 0, {}, 1, false},
      {"sample grabber",
       {Create(platform::kClsidSampleGrabber)},
       1,
       {"Fail to create SampleGrabber, maybe qedit.dll is not registered?"},
       1,
       false},
      {"media type", {"grabber.set_media_type"}, 1, {"Fail to set media type!"}, 1, false},
      {"grabber into graph",
       {"graph.add Grabber"},
       1,
       {"Fail to put sample grabber in graph"},
       1,
       false},
      {"preview render only", {"builder.render preview"}, 1, {}, 0, true},
      {"both renders",
       {"builder.render preview", "builder.render capture"},
       1,
       {kRenderMessage},
       1,
       false},
      {"connected type",
       {"grabber.connected_type"},
       1,
       {"Failt to read the connected media type"},
       1,
       false},
      {"run", {"graph.run"}, 1, {"Couldn't run the graph!"}, 0, false},
      {"media control", {"graph.media_control"}, 1, {"Couldn't run the graph!"}, 0, false},
  };
  for (const auto& c : cases) {
    sim::SimConfig config;
    config.devices = c.devices;
    test::ResetLibraryAndWorld(config);
    for (const auto& fault : c.faults) sim::ArmFault(fault);
    EXPECT_EQ(Capture().Start(), c.start) << c.what;
    EXPECT_EQ(Messages(), c.messages) << c.what;
    EXPECT_EQ(sim::DeliverFrames(1) == 1, c.streams) << c.what;
    EXPECT_TRUE(Capture().Exists()) << c.what;
    sim::ClearFaults();
    Capture().Stop();
    EXPECT_FALSE(Capture().Exists()) << c.what;
  }
}

// No camera among the devices: the graph has no source, so the render
// fails with the render message.
TEST_F(CaptureFailuresTest, NoMatchingDeviceFailsAtTheRender) {
  sim::VideoDeviceInfo webcam;
  webcam.displayName = "@device:pnp:\\\\?\\usb#vid_046d&pid_0825#1#{guid}\\global";
  sim::SetVideoDevices({webcam});
  EXPECT_EQ(Capture().Start(), 1);
  EXPECT_EQ(Messages(), std::vector<std::string>{kRenderMessage});
}

// A build that failed after the graph interfaces existed leaves the object
// unusable: later starts build nothing until a stop destroys it.
TEST_F(CaptureFailuresTest, FailedBuildLeavesObjectUnusableUntilStop) {
  sim::ArmFault(Create(platform::kClsidSampleGrabber), 1);
  EXPECT_EQ(Capture().Start(), 1);
  EXPECT_EQ(Messages().size(), 1u);
  sim::Log().Clear();
  EXPECT_EQ(Capture().Start(), 1);
  EXPECT_TRUE(Messages().empty());
  // Only the debug output says why nothing started.
  EXPECT_EQ(Events({"debug lumenvista"}),
            std::vector<std::string>{"debug lumenvista-hd: video graph: not started: the graph "
                                     "whose build failed stays until the capture is stopped"});
  Capture().SetResolution(1280, 720);  // no grabber to rebuild through
  EXPECT_EQ(sim::DeliverFrames(1), 0);
  Capture().Stop();
  EXPECT_EQ(Capture().Start(), 0);
  EXPECT_EQ(sim::DeliverFrames(1), 1);
}

// The current format cannot be read during a resolution change: the
// message, the graph stopped, delivery off.
TEST_F(CaptureFailuresTest, UnreadableCurrentFormatStopsTheResolutionChange) {
  ASSERT_EQ(Capture().Start(), 0);
  sim::ArmFault("video.get_format");
  Capture().SetResolution(1280, 720);
  EXPECT_EQ(Messages(), std::vector<std::string>{"Failt to read the connected media type"});
  EXPECT_EQ(sim::DeliverFrames(1), 0);
  EXPECT_EQ(Capture().Record().DeliveryFlag(), 0);
}

// Without media control a resolution change cannot even stop the graph: it
// changes nothing but switching delivery off.
TEST_F(CaptureFailuresTest, ResolutionChangeWithoutMediaControlOnlyStopsDelivery) {
  ASSERT_EQ(Capture().Start(), 0);
  sim::ArmFault("graph.media_control");
  sim::Log().Clear();
  Capture().SetResolution(1280, 720);
  EXPECT_TRUE(Events({"graph.", "builder."}).empty());
  EXPECT_EQ(Capture().Record().DeliveryFlag(), 0);
  EXPECT_EQ(sim::DeliverFrames(1), 1);  // still streaming, but nothing is taken
  std::vector<uint8_t> out(1920 * 1080 * 3);
  EXPECT_EQ(Capture().Grab(out.data(), out.size()), 1);
}

// Catches a step of the graph whose failure nobody is shown going
// unmentioned: no message box and the same result as before, so only the
// debug output says which step failed and with what result.
TEST_F(CaptureFailuresTest, StepsThatFailQuietlyGoToTheDebugOutput) {
  const std::string p = "debug lumenvista-hd: video graph: ";
  const struct {
    const char* what;
    const char* fault;
    int devices;
    bool resize;  // the fault is armed for a resolution change after the start
    std::vector<std::string> debug;
  } cases[] = {
      {"no device enumerator",
       "devenum.create",
       1,
       false,
       {p + "the system device enumerator could not be made"}},
      {"no video input device", "", 0, false, {p + "no video input device is listed"}},
      // The render that follows fails with its message box.
      {"capture filter",
       "devenum.bind",
       1,
       false,
       {p + "the capture filter of " + sim::CameraDevice(0).displayName +
            " could not be made: 0x80004005",
        p + "adding the capture filter failed: 0x80004003"}},
      {"renderer window",
       "graph.video_window",
       1,
       false,
       {p + "finding the renderer's window failed: 0x80004002"}},
      {"media control",
       "graph.media_control",
       1,
       true,
       {p + "finding the graph's control for a new size failed: 0x80004002"}},
      {"stream configuration",
       "video.stream_config",
       1,
       true,
       {p + "finding the capture pin's stream configuration failed: 0x80004002"}},
      {"grabber format",
       "grabber.set_media_type",
       1,
       true,
       {p + "giving the grabber the new format failed: 0x80004005"}},
      // Without the grabber in the graph nothing connects, and without a
      // connection there is no renderer.
      {"grabber into graph",
       "graph.add Grabber",
       1,
       true,
       {p + "putting the grabber back in the graph failed: 0x80004005",
        p + "connecting the capture filter to the grabber failed: 0x8004025f",
        p + "finding the renderer's window failed: 0x80004002"}},
      {"render",
       "builder.render capture",
       1,
       true,
       {p + "connecting the capture filter to the grabber failed: 0x80004005",
        p + "finding the renderer's window failed: 0x80004002"}},
      {"run", "graph.run", 1, true, {p + "running the stream at the new size failed: 0x80004005"}},
  };
  for (const auto& c : cases) {
    sim::SimConfig config;
    config.devices = c.devices;
    test::ResetLibraryAndWorld(config);
    if (!c.resize && c.fault[0] != '\0') sim::ArmFault(c.fault);
    const int32_t started = Capture().Start();
    if (c.resize) {
      ASSERT_EQ(started, 0) << c.what;
      sim::ArmFault(c.fault);
      Capture().SetResolution(1280, 720);
    }
    EXPECT_EQ(Events({"debug lumenvista-hd: video"}), c.debug) << c.what;
    EXPECT_EQ(Messages().empty(), std::string(c.fault) != "devenum.bind") << c.what;
    sim::ClearFaults();
    Capture().Stop();
  }
  // A graph whose steps all work says nothing.
  test::ResetLibraryAndWorld();
  ASSERT_EQ(Capture().Start(), 0);
  Capture().SetResolution(1280, 720);
  EXPECT_EQ(sim::DeliverFrames(1), 1);
  EXPECT_EQ(Events({"debug lumenvista"}), std::vector<std::string>{});
}

}  // namespace
}  // namespace lv::capture
