// The simulated camera's device models on their own, without the system
// components or the simulated world around them, as a USB wire carries
// them: a register write and an I2C transfer through each command
// protocol reach the chip and the sensor, and the scene shows the sensor's
// settings. Built against the device-model layer alone, so a dependency of
// the models on the rest of the world fails this program's link.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdlib>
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

// Catches cameras whose pictures cannot be told apart, a tint that blurs
// the signature or the mark: each camera's mean colour past the signature
// leans to its own colour, and the mark's corners stay.
TEST(DeviceModels, EachCameraTintsItsScene) {
  const int width = 640, height = 360;
  const SensorState sensor;
  const auto render = [&](int camera) {
    std::vector<uint8_t> bgr(static_cast<size_t>(width) * height * 3);
    RenderScene(9, width, height, sensor, bgr.data(), camera);
    return bgr;
  };
  // Mean R, G, B of the middle rows past the signature (no mark there).
  const auto mean = [&](const std::vector<uint8_t>& bgr) {
    std::array<long, 3> sum{};
    long n = 0;
    for (int y = height / 4; y < 3 * height / 4; ++y) {
      for (int x = 128; x < width; ++x, ++n) {
        const uint8_t* p = bgr.data() + (static_cast<size_t>(y) * width + x) * 3;
        for (int c = 0; c < 3; ++c) sum[static_cast<size_t>(c)] += p[2 - c];
      }
    }
    return std::array<long, 3>{sum[0] / n, sum[1] / n, sum[2] / n};
  };
  const std::vector<uint8_t> first = render(0);
  const std::array<long, 3> plain = mean(first);
  std::vector<std::vector<uint8_t>> pictures = {first};
  for (int camera = 1; camera < 8; ++camera) {
    const std::vector<uint8_t> bgr = render(camera);
    uint32_t signature = 0;
    ASSERT_TRUE(FrameIsWhole(bgr.data(), width, height, &signature)) << camera;
    EXPECT_EQ(signature, 9u);
    const std::array<long, 3> tinted = mean(bgr);
    for (int c = 0; c < 3; ++c) {
      const bool on = ((camera >> c) & 1) != 0;
      const long shift = tinted[static_cast<size_t>(c)] - plain[static_cast<size_t>(c)];
      EXPECT_TRUE(on ? shift > 10 : shift < -10)
          << "camera " << camera << " channel " << c << " moved by " << shift;
    }
    // The top right corner's green square is the mark's, untinted.
    const size_t corner = (static_cast<size_t>(height - 1) * width + (width - 1)) * 3;
    EXPECT_EQ(bgr[corner + 1], first[corner + 1]) << camera;
    for (const std::vector<uint8_t>& other : pictures) EXPECT_NE(bgr, other) << camera;
    pictures.push_back(bgr);
  }
}

// Catches a scene whose pictures do not show which way up they are: each
// corner (counted in the picture, top row first, the left ones right of the
// signature) holds a square of its own colour, the top left one "TOP" in
// white with the T's bar at its top left, toned like the rest of the scene
// (grey but still apart in monochrome), and the signature is left whole.
TEST(DeviceModels, SceneMarksItsCornersAndItsTop) {
  struct Size {
    int width, height;
  };
  for (const Size size : {Size{1920, 1080}, Size{1280, 720}}) {
    for (const bool monochrome : {false, true}) {
      SensorState sensor;
      sensor.monochrome = monochrome;
      Scene scene;
      scene.Prepare(3, size.width, size.height, sensor);
      const int side = scene.MarkSide();
      const int left = scene.MarkLeft();
      ASSERT_GT(side, 40) << size.width;
      ASSERT_EQ(left, kSignatureCells * kSignatureCellWidth);
      std::vector<uint8_t> bgr(static_cast<size_t>(size.width) * size.height * 3);
      RenderScene(3, size.width, size.height, sensor, bgr.data());
      ASSERT_TRUE(FrameIsWhole(bgr.data(), size.width, size.height));
      // Pixel (x, y) of the picture, y 0 the top, as R, G, B.
      const auto at = [&](int x, int y) {
        const uint8_t* p =
            bgr.data() + (static_cast<size_t>(size.height - 1 - y) * size.width + x) * 3;
        return std::array<int, 3>{p[2], p[1], p[0]};
      };
      const std::array<int, 3> corners[4] = {at(left + 1, side - 2), at(size.width - 1, 0),
                                             at(left, size.height - 1),
                                             at(size.width - side, size.height - side)};
      if (monochrome) {
        for (const auto& c : corners) EXPECT_TRUE(c[0] == c[1] && c[1] == c[2]);
        for (int i = 0; i < 4; ++i) {
          for (int j = i + 1; j < 4; ++j) EXPECT_GT(std::abs(corners[i][0] - corners[j][0]), 15);
        }
        continue;
      }
      const auto strong = [](const std::array<int, 3>& c, bool r, bool g, bool b) {
        return (c[0] > 180) == r && (c[1] > 180) == g && (c[2] > 180) == b;
      };
      EXPECT_TRUE(strong(corners[0], true, false, false)) << "top left should be red";
      EXPECT_TRUE(strong(corners[1], false, true, false)) << "top right should be green";
      EXPECT_TRUE(strong(corners[2], false, false, true)) << "bottom left should be blue";
      EXPECT_TRUE(strong(corners[3], true, true, false)) << "bottom right should be yellow";
      // The label's ink: its leftmost column is the left end of the T's bar.
      int inkLeft = size.width, inkTop = side, inkBottom = -1, inkRows = 0;
      for (int y = 0; y < side; ++y) {
        bool row = false;
        for (int x = left; x < left + side; ++x) {
          const auto c = at(x, y);
          if (c[0] < 240 || c[1] < 240 || c[2] < 240) continue;
          row = true;
          inkLeft = std::min(inkLeft, x);
          inkTop = std::min(inkTop, y);
          inkBottom = std::max(inkBottom, y);
        }
        inkRows += row ? 1 : 0;
      }
      ASSERT_GT(inkRows, 6) << "no label in the top left square";
      const int glyphRow = (inkBottom - inkTop + 1) / 7;
      for (int y = inkTop; y <= inkBottom; ++y) {
        const auto c = at(inkLeft, y);
        EXPECT_EQ(c[0] >= 240 && c[1] >= 240 && c[2] >= 240, y < inkTop + glyphRow) << y;
      }
      for (int y = size.height - side; y < size.height; ++y) {
        EXPECT_FALSE(strong(at(left + side / 2, y), true, true, true)) << "label at the bottom";
      }
    }
  }
  // Toned as the scene is: a longer exposure brightens the squares too.
  SensorState dim, bright;
  dim.exposure = 10;
  bright.exposure = 30;
  std::vector<uint8_t> a(1280 * 720 * 3), b(a.size());
  RenderScene(3, 1280, 720, dim, a.data());
  RenderScene(3, 1280, 720, bright, b.data());
  const size_t bottomRight = (1280 - 2) * 3;  // memory row 0 is the picture's bottom
  EXPECT_GT(b[bottomRight + 1], a[bottomRight + 1] + 40);
}

}  // namespace
}  // namespace lv::sim
