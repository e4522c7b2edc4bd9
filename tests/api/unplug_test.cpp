// The camera's life across unplugging and plugging in again, as the 89
// functions report it, against the simulated camera in virtual time.
#include <lumenvista/hdcam_ext.h>

#include <string>
#include <vector>

#include "sim/bridge_world.h"
#include "sim/video.h"
#include "support/sim_fixture.h"

namespace lv::test {
namespace {

constexpr const char* kName = "Lumenvista HD";
constexpr uint8_t kContrastRegister = 0x43;

class UnplugTest : public SimWorldTest {
 protected:
  int32_t Wait() {
    return LvWaitFrame(buffer_.data(), static_cast<int32_t>(buffer_.size()), 1000, nullptr, kName);
  }
  std::vector<uint8_t> buffer_ = std::vector<uint8_t>(6225440);
};

// Catches a camera that still looks alive once its device has gone, one
// the library cannot reach again after it is plugged in, and settings lost
// on the way, over 20 unplugs and plug-ins: the stream ends at the unplug;
// a search while the camera is away (HdInitDevice, or HdResumeDevice
// starting a stream) finds it gone, unregistered with its settings saved;
// plugged in again, HdInitDevice finds it (also when nothing was done
// while it was away), its settings reach the new device's sensor over a
// control channel opened afresh, and it streams again.
TEST_F(UnplugTest, TwentyUnplugsAndPlugInsReportTheCameraGoneThenBack) {
  const std::string config = scratch_.File("cfg");
  const int32_t powerOn = sim::SensorRegister(kContrastRegister);
  ASSERT_EQ(HdInitDevice(config.c_str()), 0);
  for (int cycle = 0; cycle < 20; ++cycle) {
    SCOPED_TRACE("cycle " + std::to_string(cycle));
    ASSERT_EQ(HdDeviceCount(), 1);
    ASSERT_EQ(HdResumeDevice(kName), 0);
    EXPECT_EQ(HdDeviceState(kName), 1);
    const int32_t contrast = powerOn == 4 + cycle % 2 ? 9 : 4 + cycle % 2;
    HdSetContrast(contrast, kName);
    EXPECT_EQ(sim::SensorRegister(kContrastRegister), contrast);
    ASSERT_EQ(sim::DeliverFrames(1), 1);
    EXPECT_EQ(Wait(), 0);

    sim::UnplugCamera();
    EXPECT_EQ(HdDeviceState(kName), 0);
    EXPECT_EQ(Wait(), LV_E_STOPPED);
    switch (cycle % 3) {
      case 0:  // as the README does it: suspend, and initialise again
        EXPECT_EQ(HdSuspendDevice(kName), 0);
        EXPECT_EQ(HdDeviceCount(), 1);
        EXPECT_EQ(HdInitDevice(config.c_str()), 0);
        EXPECT_EQ(HdDeviceCount(), 0);
        EXPECT_STREQ(HdDeviceName(0), "");
        EXPECT_EQ(HdResumeDevice(kName), HD_E_NOT_FOUND);
        break;
      case 1:  // a resume while it is away
        EXPECT_EQ(HdResumeDevice(kName), HD_E_NOT_FOUND);
        EXPECT_EQ(HdDeviceCount(), 0);
        EXPECT_EQ(Wait(), HD_E_NOT_FOUND);
        EXPECT_EQ(HdInitDevice(config.c_str()), 0);
        EXPECT_EQ(HdDeviceCount(), 0);
        break;
      default:  // nothing at all until it is back
        break;
    }
    EXPECT_EQ(HdDeviceState(kName), 0);

    sim::PlugCameraIn();
    ASSERT_NE(sim::SensorRegister(kContrastRegister), contrast) << "the device is not new";
    ASSERT_EQ(HdInitDevice(config.c_str()), 0);
    ASSERT_EQ(HdDeviceCount(), 1);
    EXPECT_EQ(HdGetContrast(kName), contrast);
    EXPECT_EQ(sim::SensorRegister(kContrastRegister), contrast)
        << "the settings did not reach the camera plugged in again";
  }
  ASSERT_EQ(HdResumeDevice(kName), 0);
  ASSERT_EQ(sim::DeliverFrames(1), 1);
  EXPECT_EQ(Wait(), 0);
  HdExitDevice();
}

// Catches a camera let go of because the devices could not be listed: a
// search that fails (the device enumerator cannot be made) says nothing of
// the camera, which stays registered and streams on; only a list without
// it makes it gone.
TEST_F(UnplugTest, ASearchThatCannotListTheDevicesKeepsTheCamera) {
  const std::string config = scratch_.File("cfg");
  ASSERT_EQ(HdInitDevice(config.c_str()), 0);
  ASSERT_EQ(HdResumeDevice(kName), 0);
  sim::ArmFault("devenum.create");
  EXPECT_EQ(HdInitDevice(config.c_str()), 0);
  sim::DisarmFault("devenum.create");
  ASSERT_EQ(HdDeviceCount(), 1);
  ASSERT_EQ(HdResumeDevice(kName), 0);
  ASSERT_EQ(sim::DeliverFrames(1), 1);
  EXPECT_EQ(Wait(), 0);
}

}  // namespace
}  // namespace lv::test
