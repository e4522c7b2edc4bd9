// The choice among cameras: the listing, LvSelectDevice and
// LUMENVISTA_DEVICE, against several simulated cameras in virtual time.
#include <lumenvista/hdcam_ext.h>
#include <stdlib.h>

#include <cstring>
#include <string>
#include <vector>

#include "sim/video.h"
#include "support/sim_fixture.h"

namespace lv::test {
namespace {

constexpr const char* kName = "Lumenvista HD";

class DeviceChoiceTest : public SimWorldTest {
 protected:
  sim::SimConfig WorldConfig() const override {
    sim::SimConfig c;
    c.devices = 3;
    return c;
  }
  static std::vector<LvDeviceInfo> Devices() {
    int32_t count = -1;
    EXPECT_EQ(LvGetDeviceCount(&count), 0);
    std::vector<LvDeviceInfo> devices(static_cast<size_t>(count < 0 ? 0 : count));
    for (int32_t i = 0; i < count; ++i) EXPECT_EQ(LvGetDeviceInfo(i, &devices[i]), 0);
    return devices;
  }
  // Registers the camera of the current choice and streams a frame from
  // it: the simulated camera that made it.
  int StreamedCamera() {
    EXPECT_EQ(HdInitDevice(scratch_.File("cfg").c_str()), 0);
    if (HdResumeDevice(kName) != 0) return -1;
    if (sim::DeliverFrames(1) != 1) return -1;
    LvPlatformInfo info{};
    EXPECT_EQ(LvGetPlatformInfo(&info, kName), 0);
    const int device = sim::LastDeliveredFrame().device;
    EXPECT_EQ(info.videoNode, sim::CameraDevice(device).devicePath)
        << "the platform names the camera that streams";
    return device;
  }
};

// Catches a listing that needs a registered camera, repeats or loses a
// camera, or writes through a bad index.
TEST_F(DeviceChoiceTest, ListsEveryCameraBeforeAnyInit) {
  const std::vector<LvDeviceInfo> devices = Devices();
  ASSERT_EQ(devices.size(), 3u);
  for (size_t i = 0; i < devices.size(); ++i) {
    const sim::VideoDeviceInfo expected = sim::CameraDevice(static_cast<int>(i));
    EXPECT_EQ(devices[i].videoNode, expected.devicePath);
    EXPECT_EQ(devices[i].usbPath, expected.usbPath);
    EXPECT_EQ(devices[i].serial, expected.serial);
    EXPECT_STREQ(devices[i].controlNode, "");
    EXPECT_EQ(devices[i].chosen, i == 0 ? 1 : 0) << "without a choice the first";
  }
  EXPECT_EQ(HdDeviceCount(), 0);
  for (int32_t bad : {-1, 3, 1 << 30}) {
    LvDeviceInfo info;
    std::memset(&info, 0x5A, sizeof info);
    EXPECT_EQ(LvGetDeviceInfo(bad, &info), HD_E_ARGUMENT);
    EXPECT_EQ(static_cast<unsigned char>(info.videoNode[0]), 0x5A);
  }
  EXPECT_EQ(LvGetDeviceInfo(0, nullptr), HD_E_ARGUMENT);
  EXPECT_EQ(LvGetDeviceCount(nullptr), HD_E_ARGUMENT);
}

// Catches a choice that reaches the registry but not the stream, or a
// way of naming a camera that is not understood.
TEST_F(DeviceChoiceTest, EachWayOfNamingACameraStreamsThatCamera) {
  const std::vector<LvDeviceInfo> devices = Devices();
  ASSERT_EQ(devices.size(), 3u);
  struct Case {
    const char* what;
    std::string text;
    int camera;
  };
  const std::vector<Case> cases = {
      {"capture node", devices[2].videoNode, 2},
      {"USB path", devices[1].usbPath, 1},
      {"serial", devices[2].serial, 2},
      {"back to the first", "", 0},
  };
  for (const Case& c : cases) {
    ResetLibraryAndWorld(WorldConfig());
    ASSERT_EQ(LvSelectDevice(c.text.c_str()), 0) << c.what;
    EXPECT_EQ(Devices()[static_cast<size_t>(c.camera)].chosen, 1) << c.what;
    EXPECT_EQ(StreamedCamera(), c.camera) << c.what;
    EXPECT_EQ(HdDeviceCount(), 1) << c.what;
  }
}

// Without a choice the graph used to be built on the last camera found
// while the registry filed the first: the stream, the controls and the
// lock must all be the first camera's.
TEST_F(DeviceChoiceTest, WithoutAChoiceTheFirstCameraStreams) {
  EXPECT_EQ(StreamedCamera(), 0);
}

// Catches a choice that takes effect before HdInitDevice, or that leaves
// the camera registered before it streaming in place of the chosen one.
TEST_F(DeviceChoiceTest, AChoiceTakesEffectAtTheNextInit) {
  ASSERT_EQ(StreamedCamera(), 0);
  ASSERT_EQ(LvSelectDevice(Devices()[1].videoNode), 0);
  ASSERT_EQ(sim::DeliverFrames(1), 1);
  EXPECT_EQ(sim::LastDeliveredFrame().device, 0) << "the camera in use stays until HdInitDevice";
  EXPECT_EQ(StreamedCamera(), 1);
  EXPECT_EQ(HdDeviceCount(), 1);
  EXPECT_EQ(sim::StreamingDevice(), 1);
}

// Bad choices are refused and change nothing; a choice whose camera went
// finds none, and the search says why.
TEST_F(DeviceChoiceTest, AChoiceThatNamesNoCameraFindsNone) {
  ASSERT_EQ(LvSelectDevice(Devices()[2].serial), 0);
  for (const char* bad : {"LVSIM9999", "1-9", "lvsim1002", "/dev/video0"}) {
    EXPECT_EQ(LvSelectDevice(bad), HD_E_ARGUMENT) << bad;
  }
  EXPECT_EQ(Devices()[2].chosen, 1) << "the refused choices left the earlier one";

  sim::UnplugCamera(2);
  EXPECT_EQ(Devices().size(), 2u);
  ASSERT_EQ(HdInitDevice(scratch_.File("cfg").c_str()), 0);
  EXPECT_EQ(HdDeviceCount(), 0);
  LvSearchInfo search{};
  ASSERT_EQ(LvGetSearchInfo(&search), 0);
  EXPECT_EQ(search.unmatched, 1);

  sim::PlugCameraIn(2);
  EXPECT_EQ(StreamedCamera(), 2);
  ASSERT_EQ(LvGetSearchInfo(&search), 0);
  EXPECT_EQ(search.unmatched, 0);
}

// LUMENVISTA_DEVICE chooses as LvSelectDevice does; LvSelectDevice
// replaces it.
TEST_F(DeviceChoiceTest, TheEnvironmentChoosesUntilTheApplicationDoes) {
  ASSERT_EQ(setenv("LUMENVISTA_DEVICE", sim::CameraDevice(1).usbPath.c_str(), 1), 0);
  ResetLibraryAndWorld(WorldConfig());
  EXPECT_EQ(Devices()[1].chosen, 1);
  EXPECT_EQ(StreamedCamera(), 1);
  ASSERT_EQ(LvSelectDevice(nullptr), 0);
  EXPECT_EQ(StreamedCamera(), 0);
  ASSERT_EQ(unsetenv("LUMENVISTA_DEVICE"), 0);
}

}  // namespace
}  // namespace lv::test
