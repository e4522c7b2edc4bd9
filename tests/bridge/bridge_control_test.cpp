// The bridge operations above the transports: the I2C mode switch, the
// sensor glue, and locked access when the mutex is not acquired.
#include <gtest/gtest.h>

#include "bridge/bridge_test_support.h"
#include "sim/devices/faults.h"

namespace lv::test {
namespace {

using Lines = std::vector<std::string>;

using BridgeControlTest = BridgeTest;

// Catches the wrong bit, a lost read value or flags that do not follow the
// flag argument.
TEST_F(BridgeControlTest, I2cModeSwitchRewritesBitTwoOfRegisterSix) {
  struct Case {
    uint8_t before;
    uint8_t mode;
    uint32_t flag;
    uint8_t after;
    uint8_t flags;
  };
  ASSERT_EQ(OpenChannel("hid"), 1);
  for (const Case& c :
       {Case{0x00, 2, 1, 0x04, 0x10}, Case{0xFF, 2, 1, 0xFF, 0x10}, Case{0xFF, 1, 0, 0xFB, 0x00},
        Case{0x04, 1, 7, 0x00, 0x10}, Case{0x10, 0, 0, 0x14, 0x00}}) {
    sim::SetBridgeRegister(6, c.before);
    Bridge().State().i2cFlags = 0x55;
    sim::Log().Clear();
    Bridge().SetI2cMode(c.mode, c.flag);
    EXPECT_EQ(sim::BridgeRegister(6), c.after) << int{c.before} << " mode " << int{c.mode};
    EXPECT_EQ(Bridge().State().i2cFlags, c.flags);
    EXPECT_EQ(Events({"bridge."}), (Lines{"bridge.read 06 1 " + Bytes({c.before}),
                                          "bridge.write 06 1 " + Bytes({c.after})}));
  }
}

// Catches a failed read of register 6 whose garbage is written back: it
// counts as 0, and the flags are set all the same.
TEST_F(BridgeControlTest, FailedModeReadCountsAsZero) {
  ASSERT_EQ(OpenChannel("xu"), 1);
  sim::SetBridgeRegister(6, 0xF0);
  sim::ArmFault("bridge.read 06", 1);
  Bridge().SetI2cMode(2, 1);
  EXPECT_EQ(sim::BridgeRegister(6), 0x04);
  EXPECT_EQ(Bridge().State().i2cFlags, 0x10);
}

// Catches a mode switch that runs on a closed bridge.
TEST_F(BridgeControlTest, ModeSwitchDoesNothingWhenClosed) {
  ASSERT_EQ(OpenChannel("none"), 0);
  Bridge().State().i2cFlags = 0x10;
  Bridge().SetI2cMode(1, 0);
  EXPECT_EQ(Bridge().State().i2cFlags, 0x10);
  EXPECT_TRUE(Events({"mutex.", "bridge."}).empty());
}

// Catches sensor glue that reports failures or writes the caller's byte
// after a failed read, on every channel.
TEST_F(BridgeControlTest, SensorGlueHidesFailuresAndKeepsTheByte) {
  for (const char* channel : {"hid", "xu", "ks", "receiver"}) {
    ASSERT_EQ(OpenChannel(channel), 1);
    EXPECT_EQ(Bridge().SensorWriteRegister(0x143, 0x10A), 0);
    EXPECT_EQ(sim::SensorRegister(0x43), 0x0A) << channel;
    uint8_t value = 0;
    EXPECT_EQ(Bridge().SensorReadRegister(0x42, &value), 0);
    EXPECT_EQ(value, 6) << channel;
    sim::ArmFault("i2c.nack");
    value = 0x99;
    EXPECT_EQ(Bridge().SensorReadRegister(0x42, &value), 0);
    EXPECT_EQ(value, 0x99) << channel;
    EXPECT_EQ(Bridge().SensorWriteRegister(0x42, 1), 0);
    sim::DisarmFault("i2c.nack");
  }
}

// Catches a transfer that goes ahead without the mutex: a time-out, an
// abandoned mutex and a failed wait all give E_FAIL with nothing sent, and
// the next transfer works.
TEST_F(BridgeControlTest, TransfersWithoutTheMutexFailUntouched) {
  ASSERT_EQ(OpenChannel("hid"), 1);
  for (const char* outcome : {"timeout", "abandoned", "failed"}) {
    sim::Log().Clear();
    sim::ArmFault(std::string("mutex.") + outcome, 2);
    uint32_t value = 0x1234;
    EXPECT_EQ(Bridge().ReadRegister(0x0A, 1, &value), platform::E_FAIL) << outcome;
    EXPECT_EQ(value, 0x1234u);
    const uint8_t address = 0x43;
    const uint8_t data = 1;
    EXPECT_EQ(Bridge().I2cWrite(0xBA, 1, &address, 1, &data), platform::E_FAIL);
    EXPECT_EQ(Events({"mutex."}), (Lines(2, std::string("mutex.wait ") + outcome)));
    EXPECT_TRUE(Events({"hid.", "bridge.", "i2c."}).empty()) << outcome;
    EXPECT_EQ(Bridge().I2cWrite(0xBA, 1, &address, 1, &data), platform::S_OK);
    EXPECT_EQ(Events({"mutex."}).back(), "mutex.release");
  }
}

// Catches an open bridge whose mutex could not be created transferring
// unlocked.
TEST_F(BridgeControlTest, NoMutexMeansNoTransfer) {
  sim::ArmFault("mutex.create", 1);
  ASSERT_EQ(OpenChannel("xu"), 1);
  uint32_t value = 0;
  EXPECT_EQ(Bridge().ReadRegister(0x0A, 1, &value), platform::E_FAIL);
  EXPECT_TRUE(Events({"xu."}).empty());
}

// Catches a failure the glue hides that leaves no trace in the debug
// output, or one that does not say which transfer failed and why: the
// mutex, the channel, the bridge's I2C status, the mode switch before the
// transfer, a closed bridge. The results and the caller's byte are as
// before.
TEST_F(BridgeControlTest, FailuresTheGlueHidesGoToTheDebugOutput) {
  struct Case {
    const char* channel;
    const char* fault;
    int count;  // fault takes that fail (-1: all), after
    int skip;   // those let through first
    bool read;
    Lines debug;
  };
  const std::string prefix = "debug lumenvista-hd: sensor register 0x43 ";
  const Case cases[] = {
      {"hid",
       "i2c.nack",
       1,
       0,
       false,
       {prefix + "write of 0x05 failed: the hid channel failed the request: the bridge reported "
                 "the I2C transfer as failed"}},
      {"xu",
       "i2c.nack",
       1,
       0,
       true,
       {prefix + "read failed: the xu channel failed the request: the bridge reported the I2C "
                 "transfer as failed; the byte keeps 0x5a"}},
      {"hid",
       "hid.set",
       -1,
       0,
       false,
       {prefix + "write of 0x05 failed: the hid channel failed the request (the I2C mode switch "
                 "before it failed too: bridge register 0x06 read: the hid channel failed the "
                 "request)"}},
      {"ks",
       "mutex.timeout",
       1,
       2,
       true,
       {prefix + "read failed: the bridge mutex was not free within 1000 ms; the byte keeps 0x5a"}},
      {"receiver",
       "mutex.abandoned",
       1,
       2,
       false,
       {prefix + "write of 0x05 failed: the bridge mutex was abandoned by a holder that ended"}},
      {"xu",
       "bridge.write 06",
       1,
       0,
       false,
       {prefix + "write of 0x05: the I2C mode switch before it failed (bridge register 0x06 "
                 "write: the xu channel failed the request)"}},
      {"none",
       "",
       0,
       0,
       true,
       {prefix + "read failed: no control channel is open; the byte keeps 0x5a"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.channel) + " " + c.fault);
    OpenChannel(c.channel);
    if (c.fault[0] != '\0') sim::ArmFault(c.fault, c.count, c.skip);
    uint8_t value = 0x5A;
    EXPECT_EQ(c.read ? Bridge().SensorReadRegister(0x143, &value)
                     : Bridge().SensorWriteRegister(0x143, 0x105),
              0);
    EXPECT_EQ(value, 0x5A);
    EXPECT_EQ(Events({"debug"}), c.debug);
    sim::ClearFaults();
    // The next transfer works again, and says nothing.
    if (std::string(c.channel) != "none") {
      sim::Log().Clear();
      Bridge().SensorWriteRegister(0x43, 0x05);
      EXPECT_TRUE(Events({"debug"}).empty());
    }
  }
}

// Catches a bridge opened without a channel or a mutex, which every later
// request pays for, going unmentioned.
TEST_F(BridgeControlTest, AnOpenThatLeavesRequestsToFailIsReported) {
  EXPECT_EQ(OpenChannel("none"), 0);
  EXPECT_EQ(Bridge().Open(), 0);
  EXPECT_EQ(Events({"debug lumenvista"}),
            (Lines{"debug lumenvista-hd: no control channel to the bridge answered (HID reports, "
                   "extension unit, capture or receiver property set): settings will not reach "
                   "the sensor"}));
  sim::ConfigureBridgeWorld(sim::BridgeOptionsForChannel("hid"));
  sim::Log().Clear();
  sim::ArmFault("mutex.create", 1);
  EXPECT_EQ(Bridge().Open(), 1);
  Bridge().SetI2cMode(2, 1);
  const std::string mutex =
      "the bridge mutex \"Empia VideoClass HidClass Library\" could not be made";
  EXPECT_EQ(
      Events({"debug lumenvista"}),
      (Lines{"debug lumenvista-hd: " + mutex + ": every control request will fail",
             "debug lumenvista-hd: I2C mode switch failed: bridge register 0x06 read: " + mutex}));
}

}  // namespace
}  // namespace lv::test
