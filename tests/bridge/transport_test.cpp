// Register and I2C requests over each of the four channels against the
// simulated bridge: values arrive, failures are reported, limits hold.
#include <gtest/gtest.h>

#include <numeric>

#include "bridge/bridge_test_support.h"
#include "sim/devices/faults.h"

namespace lv::test {
namespace {

using platform::E_FAIL;
using platform::S_OK;

class TransportTest : public BridgeTest, public ::testing::WithParamInterface<const char*> {
 protected:
  void SetUp() override {
    BridgeTest::SetUp();
    ASSERT_EQ(OpenChannel(GetParam()), 1);
  }
  // Anything that reached a control endpoint or waited for the bridge.
  static std::vector<std::string> DeviceTraffic() {
    return Events({"hid.", "xu.", "ks.", "mutex.wait", "bridge.", "i2c."});
  }
  bool BlockChannel() const {
    return std::string(GetParam()) == "xu" || std::string(GetParam()) == "hid";
  }
};

// Catches value bytes in the wrong order or a length not honoured, for 1,
// 2 and 4 byte registers.
TEST_P(TransportTest, RegisterWriteThenReadRoundTrips) {
  struct Case {
    uint8_t reg;
    uint8_t length;
    uint32_t value;
  };
  for (const Case& c : {Case{0x30, 1, 0xA5}, Case{0x32, 2, 0xBEEF}, Case{0x40, 4, 0x11223344}}) {
    EXPECT_EQ(Bridge().WriteRegister(c.reg, c.length, &c.value), S_OK);
    for (uint8_t i = 0; i < c.length; ++i) {
      EXPECT_EQ(sim::BridgeRegister(static_cast<uint8_t>(c.reg + i)),
                static_cast<uint8_t>(c.value >> (8 * i)));
    }
    uint32_t read = 0;
    EXPECT_EQ(Bridge().ReadRegister(c.reg, c.length, &read), S_OK);
    EXPECT_EQ(read, c.value) << int{c.length};
  }
}

// Catches a failed register read that still overwrites the output.
TEST_P(TransportTest, FailedRegisterReadLeavesTheOutput) {
  sim::ArmFault("bridge.read 30");
  uint32_t value = 0x12345678;
  EXPECT_EQ(Bridge().ReadRegister(0x30, 1, &value), E_FAIL);
  EXPECT_EQ(value, 0x12345678u);
}

// Catches multi-byte transfers cut short or misordered: two data bytes
// land in consecutive sensor registers and come back the same way.
TEST_P(TransportTest, I2cWriteAndReadReachTheSensor) {
  const uint8_t address = 0x0C;
  const uint8_t data[2] = {0x01, 0x2C};
  EXPECT_EQ(Bridge().I2cWrite(0xBA, 1, &address, 2, data), S_OK);
  EXPECT_EQ(sim::SensorRegister(0x0C), 0x01);
  EXPECT_EQ(sim::SensorRegister(0x0D), 0x2C);
  uint8_t read[2] = {};
  EXPECT_EQ(Bridge().I2cRead(0xBA, 1, &address, 2, read), S_OK);
  EXPECT_EQ(read[0], 0x01);
  EXPECT_EQ(read[1], 0x2C);
}

// Catches a transfer reported as done although no slave answered: the
// bridge's status bit (or, on the property sets, the driver) fails it, and
// a failed read leaves the caller's bytes alone.
TEST_P(TransportTest, UnansweredSlaveFailsTheTransfer) {
  const uint8_t address = 0x0C;
  const uint8_t data = 0x10;
  EXPECT_EQ(Bridge().I2cWrite(0x42, 1, &address, 1, &data), E_FAIL);
  uint8_t read = 0x77;
  EXPECT_EQ(Bridge().I2cRead(0x42, 1, &address, 1, &read), E_FAIL);
  EXPECT_EQ(read, 0x77);
  sim::ArmFault("i2c.nack", 1);
  EXPECT_EQ(Bridge().I2cWrite(0xBA, 1, &address, 1, &data), E_FAIL);
  // The next transfer clears the status again.
  EXPECT_EQ(Bridge().I2cWrite(0xBA, 1, &address, 1, &data), S_OK);
  EXPECT_EQ(sim::SensorRegister(0x0C), 0x10);
}

// Catches a status read failure taken for a clear status on the channels
// that check the status, and a status read on the property sets, whose
// driver checks it itself.
TEST_P(TransportTest, UnreadableStatusFailsTheTransferOnlyWhereStatusIsRead) {
  sim::ArmFault("bridge.read 05");
  const uint8_t address = 0x43;
  const uint8_t data = 0x02;
  EXPECT_EQ(Bridge().I2cWrite(0xBA, 1, &address, 1, &data), BlockChannel() ? E_FAIL : S_OK);
  EXPECT_EQ(sim::SensorRegister(0x43), 0x02);
}

// Catches requests that overrun a channel's wire or the request buffers:
// they fail before anything is sent; the largest that fits works. The
// extension unit's wire would take 252 bytes, but a request holds at most
// 64 address and 64 data bytes.
TEST_P(TransportTest, LengthLimitsFailBeforeAnythingIsSent) {
  struct Sizes {
    uint8_t address;
    uint8_t data;
  };
  const std::string channel = GetParam();
  const Sizes fits = channel == "hid"  ? Sizes{1, 36}
                     : channel == "xu" ? Sizes{64, 64}
                                       : Sizes{4, 64};
  const Sizes tooLong = channel == "hid"  ? Sizes{1, 37}
                        : channel == "xu" ? Sizes{1, 65}
                                          : Sizes{5, 64};
  std::vector<uint8_t> bytes(128);
  std::iota(bytes.begin(), bytes.end(), uint8_t{0x10});
  const std::vector<uint8_t> address(128, 0x50);
  EXPECT_EQ(Bridge().I2cWrite(0xBA, fits.address, address.data(), fits.data, bytes.data()), S_OK);
  std::vector<uint8_t> out(128, 0xEE);
  EXPECT_EQ(Bridge().I2cRead(0xBA, fits.address, address.data(), fits.data, out.data()), S_OK);

  sim::Log().Clear();
  std::fill(out.begin(), out.end(), 0xEE);
  EXPECT_EQ(Bridge().I2cWrite(0xBA, tooLong.address, address.data(), tooLong.data, bytes.data()),
            E_FAIL);
  EXPECT_EQ(Bridge().I2cRead(0xBA, tooLong.address, address.data(), tooLong.data, out.data()),
            E_FAIL);
  EXPECT_EQ(Bridge().I2cRead(0xBA, 65, address.data(), 1, out.data()), E_FAIL);
  EXPECT_EQ(out[0], 0xEE);
  uint32_t value = 0;
  EXPECT_EQ(Bridge().WriteRegister(0x30, 5, &value), E_FAIL);
  EXPECT_EQ(Bridge().ReadRegister(0x30, 5, &value), E_FAIL);
  EXPECT_EQ(Bridge().ReadRegister(0x30, 0, &value), E_FAIL);
  const auto traffic = DeviceTraffic();
  EXPECT_TRUE(traffic.empty()) << channel << ": " << traffic.front();
}

INSTANTIATE_TEST_SUITE_P(Channels, TransportTest, ::testing::Values("hid", "xu", "ks", "receiver"));

}  // namespace
}  // namespace lv::test
