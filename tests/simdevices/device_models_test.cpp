// The simulated camera's device models on their own, without the system
// components or the simulated world around them, as a USB wire carries
// them: a register write and an I2C transfer through each command
// protocol reach the chip and the sensor, and the scene shows the sensor's
// settings. Built against the device-model layer alone, so a dependency of
// the models on the rest of the world fails this program's link.
#include <gtest/gtest.h>

#include <vector>

#include "hardware/bridge_registers.h"
#include "hardware/sensor_registers.h"
#include "sim/devices/bridge_chip.h"
#include "sim/devices/hid_commands.h"
#include "sim/devices/mjpg_encoder.h"
#include "sim/devices/video_scene.h"
#include "sim/devices/xu_commands.h"

namespace lv::sim {
namespace {

// begin, one command, end; false as soon as a step fails.
bool XuSet(XuCommands& xu, std::vector<uint8_t> command) {
  const uint32_t selector = command.front();
  command.erase(command.begin());
  const uint8_t begin = static_cast<uint8_t>(command.size());
  const uint8_t end = 1;
  return xu.Set(1, 1, &begin) &&
         xu.Set(selector, static_cast<uint32_t>(command.size()), command.data()) &&
         xu.Set(1, 1, &end);
}

// Past the row signature's 128 pixels, over a stretch of the scene's ramps.
int MeanGreen(const SensorState& sensor) {
  const int width = 512, height = 16;
  std::vector<uint8_t> bgr(width * height * 3);
  RenderScene(7, width, height, sensor, bgr.data());
  long sum = 0;
  for (int y = 0; y < height; ++y) {
    for (int x = 128; x < width; ++x) sum += bgr[(static_cast<size_t>(y) * width + x) * 3 + 1];
  }
  return static_cast<int>(sum / ((width - 128) * height));
}

TEST(DeviceModels, ExtensionUnitReachesChipAndSensor) {
  BridgeChip chip;
  chip.PowerOn(0);
  XuCommands xu(&chip);
  // Bridge register 6 written (selector 3), then read back (selector 2).
  ASSERT_TRUE(XuSet(xu, {3, 0x06, 1, 0x5C}));
  const uint8_t begin = 2, end = 1, read[2] = {0x06, 1};
  uint8_t value = 0;
  ASSERT_TRUE(xu.Set(1, 1, &begin));
  ASSERT_TRUE(xu.Set(2, 2, read));
  uint32_t answer = 0;
  EXPECT_TRUE(xu.AnswerFor(2, &answer));
  EXPECT_EQ(answer, 1u);
  ASSERT_TRUE(xu.Get(2, 1, &value));
  ASSERT_TRUE(xu.Set(1, 1, &end));
  EXPECT_EQ(value, 0x5C);
  // An I2C write to the sensor (selector 5): exposure high byte.
  ASSERT_TRUE(XuSet(xu, {5, hardware::kSensorSlave, 2, 1, 0x0C, 0x03}));
  EXPECT_EQ(chip.Sensor().State(0).exposure >> 8, 3);
  // A command of another length than its begin announced is refused.
  const uint8_t wrongBegin = 4;
  const uint8_t write[3] = {0x06, 1, 0x11};
  ASSERT_TRUE(xu.Set(1, 1, &wrongBegin));
  EXPECT_FALSE(xu.Set(3, 3, write));
  EXPECT_EQ(chip.Peek(0x06), 0x5C);
}

TEST(DeviceModels, HidReportsReachChipAndSensor) {
  BridgeChip chip;
  chip.PowerOn(0);
  HidCommands hid(&chip);
  const uint8_t command[5] = {HidCommands::kCommandReport, 3, 0, 0, 0};
  uint8_t block[41] = {HidCommands::kBlockReport, hardware::kSensorSlave, 2, 1, 0x43, 2};
  ASSERT_TRUE(hid.SetFeature(command, sizeof command));
  ASSERT_TRUE(hid.SetFeature(block, sizeof block));
  EXPECT_EQ(chip.Sensor().State(0).contrast, 2);
  // Register 0x0A read back through the command and block reports.
  const uint8_t readChip[5] = {HidCommands::kCommandReport, 0, hardware::kBridgeProbe, 1, 0};
  ASSERT_TRUE(hid.SetFeature(readChip, sizeof readChip));
  uint8_t answer[41] = {HidCommands::kBlockReport};
  ASSERT_TRUE(hid.GetFeature(answer, sizeof answer));
  EXPECT_EQ(answer[1], BridgeChip::kChipId);
  EXPECT_EQ(HidCommands::ReportLength(0x55), 0u);
}

TEST(DeviceModels, SceneAndEncoderFollowTheSensor) {
  BridgeChip chip;
  chip.PowerOn(0);
  const SensorState dim = chip.Sensor().State(0);
  const uint8_t longExposure[3] = {0x0C, 0x01, 0x2C};  // 300 tenths
  ASSERT_TRUE(chip.I2cWrite(hardware::kSensorSlave, longExposure, 3, true, 0));
  const SensorState bright = chip.Sensor().State(0);
  EXPECT_GT(MeanGreen(bright), MeanGreen(dim) + 10);

  Scene scene;
  scene.Prepare(5, 64, 32, bright);
  MjpgEncoder encoder;
  std::vector<uint8_t> jpeg;
  ASSERT_TRUE(encoder.Encode(scene, MjpgSettings{}, &jpeg));
  ASSERT_GT(jpeg.size(), 4u);
  EXPECT_EQ(jpeg[0], 0xFF);
  EXPECT_EQ(jpeg[1], 0xD8);
  EXPECT_EQ(jpeg[jpeg.size() - 2], 0xFF);
  EXPECT_EQ(jpeg[jpeg.size() - 1], 0xD9);
}

}  // namespace
}  // namespace lv::sim
