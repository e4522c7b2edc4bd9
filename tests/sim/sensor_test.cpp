// The simulated sensor controller behind the bridge: power-on values, the
// restore command, one-shot white balance and device-side auto exposure,
// reached over I2C as the library reaches them.
#include <gtest/gtest.h>

#include "bridge/bridge_control.h"
#include "sim/bridge_world.h"
#include "sim/devices/sensor_state.h"
#include "support/sim_fixture.h"

namespace lv::test {
namespace {

uint8_t Read(int reg) {
  uint8_t value = 0xEE;
  Bridge().SensorReadRegister(reg, &value);
  return value;
}

uint16_t Pair(int high) {
  return static_cast<uint16_t>(Read(high) << 8 | Read(high + 1));
}

class SensorTest : public SimWorldTest {
 protected:
  void SetUp() override {
    SimWorldTest::SetUp();
    ASSERT_EQ(Bridge().Open(), 1);  // the default world's HID channel
  }
};

struct Register {
  uint8_t reg;
  uint8_t value;
};
constexpr Register kPowerOn[] = {{0x43, 8}, {0x42, 6},  {0x47, 50}, {0x45, 50}, {0x48, 1},
                                 {0x0E, 0}, {0x0F, 20}, {0x0C, 0},  {0x0D, 20}, {0x44, 12},
                                 {0x07, 0}, {0x08, 0},  {0x01, 0}};

// Catches power-on values that disagree with what the camera model starts
// from, and a restore that misses one or resets the exposure-limit strap.
TEST_F(SensorTest, PowerOnValuesAndRestore) {
  for (const Register& r : kPowerOn) EXPECT_EQ(Read(r.reg), r.value) << std::hex << int{r.reg};
  EXPECT_NE(Read(0x06), 0);
  for (const Register& r : kPowerOn) Bridge().SensorWriteRegister(r.reg, 0x33);
  sim::SetSensorRegister(0x06, 0);
  Bridge().SensorWriteRegister(0x71, 0x54);  // not the restore command
  EXPECT_EQ(Read(0x43), 0x33);
  Bridge().SensorWriteRegister(0x71, 0x55);
  for (const Register& r : kPowerOn) EXPECT_EQ(Read(r.reg), r.value) << std::hex << int{r.reg};
  EXPECT_EQ(Read(0x06), 0);
}

// Catches a white balance that settles at once or too late for the
// camera's 200 ms wait, or that reports idle while running.
TEST_F(SensorTest, OneShotWhiteBalanceSettlesWithinTwoHundredMilliseconds) {
  sim::SetWhiteBalanceResult(120, 37);
  Bridge().SensorWriteRegister(0x08, 1);
  EXPECT_EQ(Read(0x08), 1);
  EXPECT_EQ(Read(0x47), 50);
  sim::AdvanceVirtualTime(200);
  EXPECT_EQ(Read(0x08), 0);
  EXPECT_EQ(Read(0x47), 120);
  EXPECT_EQ(Read(0x45), 37);
  // Writing 0 while it runs cancels it.
  sim::SetWhiteBalanceResult(10, 11);
  Bridge().SensorWriteRegister(0x08, 1);
  Bridge().SensorWriteRegister(0x08, 0);
  sim::AdvanceVirtualTime(500);
  EXPECT_EQ(Read(0x47), 120);
}

// Catches an auto exposure that does not move, overshoots its limits or
// runs while switched off: a bright target takes the exposure past 33.2 ms
// only when the strap allows 39.9 ms, and makes the gain up for the rest;
// a dark target brings a long exposure down.
TEST_F(SensorTest, AutoExposureMovesTowardsTheTargetWithinTheLimit) {
  struct Case {
    uint8_t strap;
    uint8_t target;
    uint16_t start;
    uint16_t lowest;
    uint16_t highest;
    bool gainRises;
  };
  for (const Case& c : {Case{1, 15, 20, 332, 332, true}, Case{0, 15, 20, 333, 399, false},
                        Case{1, 0, 300, 1, 40, false}}) {
    Bridge().SensorWriteRegister(0x71, 0x55);
    sim::SetSensorRegister(0x06, c.strap);
    Bridge().SensorWriteRegister(0x44, c.target);
    Bridge().SensorWriteRegister(0x0C, c.start >> 8);
    Bridge().SensorWriteRegister(0x0D, c.start & 0xFF);
    sim::AdvanceVirtualTime(5000);
    EXPECT_EQ(Pair(0x0C), c.start) << "off: nothing moves";
    Bridge().SensorWriteRegister(0x07, 1);
    sim::AdvanceVirtualTime(10000);
    const uint16_t exposure = Pair(0x0C);
    const uint16_t gain = Pair(0x0E);
    const uint32_t level = uint32_t{exposure} * gain / 16;
    const uint32_t goal = 32u * (c.target + 1u);
    EXPECT_GE(exposure, c.lowest) << int{c.target} << " strap " << int{c.strap};
    EXPECT_LE(exposure, c.highest) << int{c.target} << " strap " << int{c.strap};
    EXPECT_EQ(gain > 20, c.gainRises) << gain;
    EXPECT_GE(level * 16, goal * 15) << int{c.target};
    EXPECT_LE(level * 16, goal * 17) << int{c.target};
    const sim::SensorState s = sim::ReadSensorState();
    EXPECT_TRUE(s.autoExposure);
    EXPECT_EQ(s.exposure, exposure);
    EXPECT_EQ(s.analogGain, gain);
    Bridge().SensorWriteRegister(0x07, 0);
  }
}

// Catches a scene state that does not follow the registers.
TEST_F(SensorTest, SensorStateReportsTheRegisters) {
  Bridge().SensorWriteRegister(0x43, 3);
  Bridge().SensorWriteRegister(0x42, 9);
  Bridge().SensorWriteRegister(0x47, 70);
  Bridge().SensorWriteRegister(0x45, 30);
  Bridge().SensorWriteRegister(0x48, 2);
  Bridge().SensorWriteRegister(0x01, 1);
  Bridge().SensorWriteRegister(0x0E, 0x01);
  Bridge().SensorWriteRegister(0x0F, 0x2C);
  Bridge().SensorWriteRegister(0x0C, 0x00);
  Bridge().SensorWriteRegister(0x0D, 0x7D);
  const sim::SensorState s = sim::ReadSensorState();
  EXPECT_EQ(s.contrast, 3);
  EXPECT_EQ(s.saturation, 9);
  EXPECT_EQ(s.gain1, 70);
  EXPECT_EQ(s.gain3, 30);
  EXPECT_EQ(s.gamma, 2);
  EXPECT_TRUE(s.monochrome);
  EXPECT_EQ(s.analogGain, 300);
  EXPECT_EQ(s.exposure, 125);
  EXPECT_FALSE(s.autoExposure);
}

}  // namespace
}  // namespace lv::test
