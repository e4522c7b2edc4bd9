// The camera's register traffic: which sensor registers each setting
// writes and reads, in order, with its waits, as the simulated sensor
// controller sees it.
#include <gtest/gtest.h>

#include "bridge/bridge_control.h"
#include "camera/lumenvista_camera.h"
#include "sim/bridge_world.h"
#include "support/sim_fixture.h"

namespace lv::test {
namespace {

using Lines = std::vector<std::string>;

class RegisterControlTest : public SimWorldTest {
 protected:
  void SetUp() override {
    SimWorldTest::SetUp();
    ASSERT_EQ(library.Bridge().Open(), 1);
    sim::Log().Clear();
  }
  // Sensor transfers and sleeps, the camera's side of the conversation.
  static Lines Traffic() { return Events({"sensor.write", "sensor.read", "sleep"}); }
  // The camera's own library object, which outlives it.
  Library library;
  LumenvistaCamera camera{library.Services()};
};

TEST_F(RegisterControlTest, ExposureIsTruncatedToTenthsAndClamped) {
  struct Case {
    float ms;
    int count;
    Lines traffic;
  };
  const Case cases[] = {
      {12.5f, 125, {"sensor.write 0c 00", "sensor.write 0d 7d", "sleep 10"}},
      {2.3f, 22, {"sensor.write 0c 00", "sensor.write 0d 16", "sleep 10"}},
      {100.0f, 332, {"sensor.write 0c 01", "sensor.write 0d 4c", "sleep 10"}},
      {-5.0f, 0, {"sensor.write 0c 00", "sensor.write 0d 00", "sleep 10"}},
  };
  for (const Case& c : cases) {
    sim::Log().Clear();
    EXPECT_EQ(camera.SetExposure(c.ms), 0);
    EXPECT_EQ(Traffic(), c.traffic) << c.ms;
    EXPECT_FLOAT_EQ(camera.GetExposure(), c.count / 10.0f) << c.ms;
    EXPECT_EQ(sim::SensorRegister(0x0C) * 256 + sim::SensorRegister(0x0D), c.count);
  }
  // Feeding the query back can lose a count: 7 reads as a float just
  // below 0.7 and sets 6.
  camera.SetExposure(0.7f + 0.001f);
  EXPECT_FLOAT_EQ(camera.GetExposure(), 0.7f);
  camera.SetExposure(camera.GetExposure());
  EXPECT_FLOAT_EQ(camera.GetExposure(), 0.6f);
}

TEST_F(RegisterControlTest, AnalogGainIsNotLimitedToItsRange) {
  EXPECT_EQ(camera.SetAnaloggain(300), 0);
  EXPECT_EQ(Traffic(), (Lines{"sensor.write 0e 01", "sensor.write 0f 2c", "sleep 20"}));
  EXPECT_EQ(camera.GetAnaloggain(), 300);
  int32_t lo, hi, step;
  camera.GetAnaloggainRange(&lo, &hi, &step);
  EXPECT_EQ(hi, 128);
}

TEST_F(RegisterControlTest, AutoExposureTarget) {
  camera.SetAETarget(9);
  EXPECT_EQ(Traffic(), (Lines{"sensor.write 44 09"}));
  sim::Log().Clear();
  for (int outside : {16, -1, 255}) camera.SetAETarget(outside);
  EXPECT_TRUE(Traffic().empty());
  EXPECT_EQ(camera.GetAETarget(), 9);
}

// Switching on writes 1 for any non-zero flag and keeps the model's
// values; switching off adopts what the device's loop left.
TEST_F(RegisterControlTest, AutoExposureSwitch) {
  camera.SetAutoExposure(2);
  EXPECT_EQ(Traffic(), (Lines{"sensor.write 07 01", "sleep 400"}));
  uint8_t on = 0;
  camera.GetAutoExposure(&on);
  EXPECT_EQ(on, 2);
  EXPECT_FLOAT_EQ(camera.GetExposure(), 2.0f);
  EXPECT_EQ(camera.GetAnaloggain(), 20);

  sim::SetSensorRegister(0x0E, 0x00);
  sim::SetSensorRegister(0x0F, 0x55);
  sim::SetSensorRegister(0x0C, 0x01);
  sim::SetSensorRegister(0x0D, 0x02);
  sim::Log().Clear();
  camera.SetAutoExposure(0);
  EXPECT_EQ(Traffic(), (Lines{"sensor.write 07 00", "sleep 400", "sensor.read 0e 00",
                              "sensor.read 0f 55", "sensor.read 0c 01", "sensor.read 0d 02"}));
  EXPECT_EQ(camera.GetAnaloggain(), 0x55);
  EXPECT_FLOAT_EQ(camera.GetExposure(), 25.8f);
}

TEST_F(RegisterControlTest, DefaultConfigurationRestoresAndReadsBack) {
  camera.SetContrast(3);
  camera.SetExposure(5.0f);
  sim::Log().Clear();
  EXPECT_EQ(camera.SetDefaultConfiguration(), 0);
  const Lines traffic = Traffic();
  const Lines expected = {
      "sensor.write 71 55", "sleep 400",
      "sensor.read 42 06",  "sensor.read 43 08",
      "sensor.read 47 32",  "sensor.read 45 32",
      "sensor.read 48 01",  "sensor.read 0e 00",
      "sensor.read 0f 14",  "sensor.read 06 " + sim::Hex2(sim::SensorRegister(0x06)),
      "sensor.read 0c 00",  "sensor.read 0d 14"};
  EXPECT_EQ(traffic, expected);
  EXPECT_EQ(camera.GetContrast(), 8);
  EXPECT_EQ(camera.GetGamma(), 1);
  EXPECT_FLOAT_EQ(camera.GetExposure(), 2.0f);
}

TEST_F(RegisterControlTest, ExposureLimitFollowsRegister6) {
  for (uint8_t strap : {uint8_t{1}, uint8_t{0}, uint8_t{0x80}}) {
    sim::SetSensorRegister(0x06, strap);
    camera.SetDefaultConfiguration();
    float lo, hi, step;
    camera.GetExposureRange(&lo, &hi, &step);
    EXPECT_EQ(hi, (strap != 0 ? 332 : 399) * 0.1f) << +strap;
    camera.SetExposure(100.0f);
    EXPECT_FLOAT_EQ(camera.GetExposure(), strap != 0 ? 33.2f : 39.9f);
  }
}

// Switching auto exposure rebuilds the three active stretch tables from 0
// to the stretch high limit; with the default 255 that is the identity.
TEST_F(RegisterControlTest, AutoExposureSwitchRebuildsActiveStretchTables) {
  camera.SetStretchEx(16, 235, 0, 0);
  camera.SetAutoExposure(1);
  const ByteControl& s = camera.StretchControl(0);
  for (int i = 0; i < 256; ++i) ASSERT_EQ(s.Active()[i], i);
  EXPECT_EQ(s.changed, 1);  // the staged table is left alone
  EXPECT_EQ(s.tables->at(256 + 128), 130);
}

TEST_F(RegisterControlTest, WriteRegisterAndSleep) {
  EXPECT_EQ(camera.WriteRegister(0x33, 0x44, 99), 0);
  EXPECT_EQ(camera.Sleep(123), 0);
  EXPECT_EQ(Traffic(), (Lines{"sensor.write 33 44", "sleep 123"}));
}

// Every sensor transfer is preceded by a read and a write of bridge
// register 6 with bit 2 set; over HID the status register follows.
TEST_F(RegisterControlTest, EachTransferSwitchesTheI2cMode) {
  sim::SetBridgeRegister(6, 0x00);
  camera.SetAETarget(3);
  EXPECT_EQ(Events({"bridge.", "i2c."}),
            (Lines{"bridge.read 06 1 [00]", "bridge.write 06 1 [04]",
                   "i2c.write ba [44 03] stop ack", "bridge.read 05 1 [00]"}));
}

// A register read that fails leaves the model's value as it was; a write
// that fails leaves the device with its old value and the model with the
// new one.
TEST_F(RegisterControlTest, FailedTransfers) {
  sim::ArmFault("i2c.nack");
  camera.SetDefaultConfiguration();
  camera.SetExposure(7.5f);
  sim::DisarmFault("i2c.nack");
  EXPECT_EQ(camera.GetContrast(), 8);
  EXPECT_FLOAT_EQ(camera.GetExposure(), 7.5f);
  EXPECT_EQ(sim::SensorRegister(0x0D), 20);
}

TEST(NoBridgeTest, SensorGlueHidesAMissingBridge) {
  sim::SimConfig config;
  config.channel = "none";
  ResetLibraryAndWorld(config);
  EXPECT_EQ(Bridge().Open(), 0);
  uint8_t value = 0x5A;
  EXPECT_EQ(Bridge().SensorReadRegister(0x43, &value), 0);
  EXPECT_EQ(value, 0x5A);
  EXPECT_EQ(Bridge().SensorWriteRegister(0x43, 1), 0);
  EXPECT_TRUE(sim::Log().Matching({"sensor.", "i2c.", "bridge."}).empty());
  ResetLibraryAndWorld();
}

}  // namespace
}  // namespace lv::test
