// Configuration sets through the registry and the simulated camera: what a
// load sends, and settings that survive the library's exit and a new start.
#include <gtest/gtest.h>
#include <lumenvista/hdcam.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "sim/bridge_world.h"
#include "support/sim_fixture.h"

namespace lv::test {
namespace {

constexpr const char* kName = "Lumenvista HD";
using Lines = std::vector<std::string>;

class ConfigurationE2eTest : public SimWorldTest {
 protected:
  std::string Cfg() const { return scratch_.File("cfg"); }
};

// Exit saves the current set; the next start loads it into the model and
// sends it to a camera that came up with its own defaults.
TEST_F(ConfigurationE2eTest, SettingsSurviveExitAndRestart) {
  ASSERT_EQ(HdInitDevice(Cfg().c_str()), 0);
  HdSetContrast(3, kName);
  HdSetSaturation(9, kName);
  HdSetChannelGain(60, 0, 40, kName);
  HdSetGamma(2, kName);
  HdSetAETarget(5, kName);
  HdSetExposure(12.5f, kName);
  HdSetAnaloggain(33, kName);
  HdSetFlip(1, kName);
  HdSetImageFormat(0x18, kName);
  ResetLibraryAndWorld(WorldConfig());  // exit, then a camera at power-on
  ASSERT_EQ(sim::SensorRegister(0x43), 8);

  ASSERT_EQ(HdInitDevice(Cfg().c_str()), 0);
  EXPECT_EQ(HdGetContrast(kName), 3);
  EXPECT_EQ(HdGetSaturation(kName), 9);
  int32_t g1, g2, g3;
  HdGetChannelGain(&g1, &g2, &g3, kName);
  EXPECT_EQ((std::vector<int32_t>{g1, g2, g3}), (std::vector<int32_t>{60, 50, 40}));
  EXPECT_EQ(HdGetGamma(kName), 2);
  EXPECT_EQ(HdGetAETarget(kName), 5);
  EXPECT_FLOAT_EQ(HdGetExposure(kName), 12.5f);
  EXPECT_EQ(HdGetAnaloggain(kName), 33);
  EXPECT_EQ(HdGetFlip(kName), 1);
  int32_t format = 0;
  HdGetImageFormat(&format, kName);
  EXPECT_EQ(format, 0x18);
  struct Reg {
    uint8_t reg, value;
  };
  for (const Reg r :
       {Reg{0x43, 3}, Reg{0x42, 9}, Reg{0x47, 60}, Reg{0x45, 40}, Reg{0x48, 2}, Reg{0x44, 5},
        Reg{0x0C, 0}, Reg{0x0D, 125}, Reg{0x0E, 0}, Reg{0x0F, 33}, Reg{0x07, 0}}) {
    EXPECT_EQ(sim::SensorRegister(r.reg), r.value) << std::hex << +r.reg;
  }
}

// A load sends target, gamma, contrast, gains, saturation, the auto-exposure
// switch, waits, then exposure and gain (auto exposure off), in this order.
TEST_F(ConfigurationE2eTest, LoadTraffic) {
  ASSERT_EQ(HdInitDevice(Cfg().c_str()), 0);
  HdSetContrast(4, kName);
  ASSERT_EQ(HdSaveConfiguration(1, kName), 0);
  sim::Log().Clear();
  ASSERT_EQ(HdLoadConfiguration(1, kName), 0);
  EXPECT_EQ(Events({"sensor.write", "sleep"}),
            (Lines{"sensor.write 44 0c", "sensor.write 48 01", "sensor.write 43 04",
                   "sensor.write 45 32", "sensor.write 47 32", "sensor.write 42 06",
                   "sensor.write 07 00", "sleep 200", "sensor.write 0c 00", "sensor.write 0d 14",
                   "sleep 10", "sensor.write 0e 00", "sensor.write 0f 14", "sleep 20"}));
  EXPECT_EQ(HdGetCurrentConfiguration(kName), 1);
  EXPECT_EQ(HdLoadConfiguration(1, "nobody"), -1);
  EXPECT_EQ(HdSaveConfiguration(1, "nobody"), -1);
  EXPECT_EQ(HdGetCurrentConfiguration("nobody"), -1);
}

TEST_F(ConfigurationE2eTest, AutoExposureOnSendsNoExposure) {
  ASSERT_EQ(HdInitDevice(Cfg().c_str()), 0);
  HdSetAutoExposure(1, kName);
  HdSaveConfiguration(2, kName);
  sim::Log().Clear();
  HdLoadConfiguration(2, kName);
  const Lines writes = Events({"sensor.write 07", "sensor.write 0c", "sensor.write 0e"});
  EXPECT_EQ(writes, (Lines{"sensor.write 07 01"}));
}

// With no set on disk (a first run) the camera keeps its own settings.
TEST_F(ConfigurationE2eTest, FirstRunKeepsTheCamerasSettings) {
  ASSERT_EQ(HdInitDevice(Cfg().c_str()), 0);
  EXPECT_FLOAT_EQ(HdGetExposure(kName), 2.0f);
  EXPECT_EQ(HdGetAnaloggain(kName), 20);
  EXPECT_EQ(sim::SensorRegister(0x0D), 20);
  EXPECT_FALSE(std::filesystem::exists(Cfg()));
  HdExitDevice();
  // Exit saved set 0.
  EXPECT_EQ(std::filesystem::file_size(Cfg()), 4u);
  EXPECT_EQ(std::filesystem::file_size(Cfg() + "a.txt"), 28u);
}

// An arrival before HdInitDevice works with the empty path: the set files
// are a.txt, b.txt, ... in the working directory.
TEST_F(ConfigurationE2eTest, ArrivalBeforeInitUsesTheEmptyPath) {
  ASSERT_NE(HdDeviceChange("usb#vid_eb1a&pid_7585", 1), nullptr);
  HdSetFlip(3, kName);
  HdSaveConfiguration(1, kName);
  EXPECT_TRUE(std::filesystem::exists(scratch_.File("b.txt")));
}

// The system announces the camera before HdInitDevice (the camera then
// works with the empty path), and HdInitDevice finds it again: the camera
// ends with the settings stored under the configuration path, and the
// stored set is not overwritten with what the first object held.
TEST_F(ConfigurationE2eTest, ArrivalBeforeInitKeepsTheStoredSet) {
  ASSERT_EQ(HdInitDevice(Cfg().c_str()), 0);
  HdSetContrast(3, kName);
  HdSetFlip(2, kName);
  HdExitDevice();
  const std::string set = Cfg() + "a.txt";
  std::ifstream in(set, std::ios::binary);
  const std::vector<char> stored(std::istreambuf_iterator<char>(in), {});
  ASSERT_EQ(stored.size(), 28u);
  ResetLibraryAndWorld(WorldConfig());

  ASSERT_NE(HdDeviceChange("usb#vid_eb1a&pid_7585", 1), nullptr);
  ASSERT_EQ(HdInitDevice(Cfg().c_str()), 0);
  EXPECT_EQ(HdGetContrast(kName), 3);
  EXPECT_EQ(HdGetFlip(kName), 2);
  std::ifstream again(set, std::ios::binary);
  EXPECT_EQ(std::vector<char>(std::istreambuf_iterator<char>(again), {}), stored);
}

// Set numbers outside 0..25 and configuration paths over 506 characters
// are refused with -2, and nothing is written.
TEST_F(ConfigurationE2eTest, RefusedSetsReportIt) {
  ASSERT_EQ(HdInitDevice(Cfg().c_str()), 0);
  for (int set : {-1, 26, 1000}) {
    EXPECT_EQ(HdSaveConfiguration(set, kName), -2) << set;
    EXPECT_EQ(HdLoadConfiguration(set, kName), -2) << set;
  }
  EXPECT_FALSE(std::filesystem::exists(Cfg()));
  EXPECT_EQ(HdSaveConfiguration(25, kName), 0);
  EXPECT_EQ(HdLoadConfiguration(25, kName), 0);
  HdExitDevice();
  const std::string tooLong = scratch_.File(std::string(507 - scratch_.Path().size() - 1, 'c'));
  ASSERT_EQ(tooLong.size(), 507u);
  ASSERT_EQ(HdInitDevice(tooLong.c_str()), 0);
  EXPECT_EQ(HdSaveConfiguration(0, kName), -2);
  EXPECT_EQ(HdLoadConfiguration(0, kName), -2);
}

}  // namespace
}  // namespace lv::test
