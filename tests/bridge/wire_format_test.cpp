// The bytes each control channel puts on its wire, as the simulated
// bridge's endpoints record them.
#include <gtest/gtest.h>

#include "bridge/bridge_test_support.h"

namespace lv::test {
namespace {

using Lines = std::vector<std::string>;

// The read-modify-write of register 6 that precedes every sensor transfer,
// and the status read that follows an I2C transfer, on the extension unit.
const Lines kXuModeSwitch = {"xu.set 1 1 [02]", "xu.set 2 2 [06 01]", "xu.get 2 1 [00]",
                             "xu.set 1 1 [01]", "xu.set 1 1 [03]",    "xu.set 3 3 [06 01 04]",
                             "xu.set 1 1 [01]"};
const Lines kXuStatus = {"xu.set 1 1 [02]", "xu.set 2 2 [05 01]", "xu.get 2 1 [00]",
                         "xu.set 1 1 [01]"};
const Lines kHidModeSwitch = {"hid.set 5 [87 00 06 01]", "hid.get 41 [93]", "hid.set 5 [87 01]",
                              "hid.set 41 [93 06 01 04]"};
const Lines kHidStatus = {"hid.set 5 [87 00 05 01]", "hid.get 41 [93]"};

Lines Concat(std::initializer_list<Lines> parts) {
  Lines all;
  for (const Lines& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

// A KS payload line part: bytes 24 onward, trailing zeros left out.
std::string Payload(std::vector<uint8_t> bytes) {
  return Bytes(bytes, true);
}

using WireFormatTest = BridgeTest;

// Catches a wrong begin length, a block without its completion byte or with
// the bytes in the wrong order on the extension unit.
TEST_F(WireFormatTest, ExtensionUnitSensorWriteBeginsWithFiveAndSendsTheBlockOnSelectorFive) {
  ASSERT_EQ(OpenChannel("xu"), 1);
  ASSERT_EQ(Kind(), bridge::TransportKind::kExtensionUnit);
  EXPECT_EQ(Bridge().SensorWriteRegister(0x0C, 0x7D), 0);
  EXPECT_EQ(Events({"xu."}),
            Concat({kXuModeSwitch,
                    {"xu.set 1 1 [05]", "xu.set 5 5 [ba 02 01 0c 7d]", "xu.set 1 1 [01]"},
                    kXuStatus}));
  EXPECT_EQ(sim::SensorRegister(0x0C), 0x7D);
  EXPECT_EQ(Events({"i2c."}), Lines{"i2c.write ba [0c 7d] stop ack"});
}

// Catches a read that skips the address phase, or sends the read command
// without its begin, on the extension unit.
TEST_F(WireFormatTest, ExtensionUnitSensorReadSelectsTheRegisterThenReadsOnSelectorFour) {
  ASSERT_EQ(OpenChannel("xu"), 1);
  sim::SetSensorRegister(0x0C, 0x2A);
  uint8_t value = 0;
  EXPECT_EQ(Bridge().SensorReadRegister(0x0C, &value), 0);
  EXPECT_EQ(value, 0x2A);
  EXPECT_EQ(
      Events({"xu."}),
      Concat({kXuModeSwitch,
              {"xu.set 1 1 [04]", "xu.set 5 4 [ba 01 01 0c]", "xu.set 1 1 [01]"},
              kXuStatus,
              {"xu.set 1 1 [03]", "xu.set 4 3 [ba 01 01]", "xu.get 4 1 [2a]", "xu.set 1 1 [01]"},
              kXuStatus}));
}

// Catches the HID read sending its command before the address-only write,
// or a command report with the wrong bytes.
TEST_F(WireFormatTest, HidSensorReadSendsCommandThreeAndTheAddressBlockThenCommandTwo) {
  ASSERT_EQ(OpenChannel("hid"), 1);
  ASSERT_EQ(Kind(), bridge::TransportKind::kHidReports);
  sim::SetSensorRegister(0x0C, 0x2A);
  uint8_t value = 0;
  EXPECT_EQ(Bridge().SensorReadRegister(0x0C, &value), 0);
  EXPECT_EQ(value, 0x2A);
  EXPECT_EQ(Events({"hid.set", "hid.get"}),
            Concat({kHidModeSwitch,
                    {"hid.set 5 [87 03]", "hid.set 41 [93 ba 01 01 0c]"},
                    kHidStatus,
                    {"hid.set 5 [87 02 ba 01 01]", "hid.get 41 [93 2a]"},
                    kHidStatus}));
}

// Catches a HID write whose block misses the completion byte or whose
// status check is left out.
TEST_F(WireFormatTest, HidSensorWriteSendsCommandThreeThenTheBlockThenReadsTheStatus) {
  ASSERT_EQ(OpenChannel("hid"), 1);
  EXPECT_EQ(Bridge().SensorWriteRegister(0x43, 0x05), 0);
  EXPECT_EQ(
      Events({"hid.set", "hid.get"}),
      Concat(
          {kHidModeSwitch, {"hid.set 5 [87 03]", "hid.set 41 [93 ba 02 01 43 05]"}, kHidStatus}));
  EXPECT_EQ(sim::SensorRegister(0x43), 0x05);
}

// Catches a wrong size code: lengths other than 2 and 4 are selected as 1,
// so a length-3 read brings back one register only.
TEST_F(WireFormatTest, CaptureRegisterSelectCarriesRegisterAndSizeCode) {
  ASSERT_EQ(OpenChannel("ks"), 1);
  ASSERT_EQ(Kind(), bridge::TransportKind::kCaptureKsProperty);
  sim::SetBridgeRegister(0x20, 0x11);
  sim::SetBridgeRegister(0x21, 0x22);
  sim::SetBridgeRegister(0x22, 0x33);
  sim::SetBridgeRegister(0x23, 0x44);
  struct Case {
    uint8_t length;
    std::string select;
    uint32_t value;
  };
  for (const Case& c : {Case{1, "[01 20]", 0x11}, Case{2, "[02 20]", 0x2211},
                        Case{3, "[01 20]", 0x11}, Case{4, "[04 20]", 0x44332211}}) {
    sim::Log().Clear();
    uint32_t value = 0xDEADBEEF;
    EXPECT_EQ(Bridge().ReadRegister(0x20, c.length, &value), platform::S_OK);
    EXPECT_EQ(value, c.value) << int{c.length};
    const Lines ks = Events({"ks."});
    ASSERT_EQ(ks.size(), 2u);
    EXPECT_EQ(ks[0], "ks.capture set 1005 32 " + c.select) << int{c.length};
    EXPECT_EQ(ks[1].rfind("ks.capture get 1006 32 [] -> ", 0), 0u) << ks[1];
  }
}

// Catches I2C payload fields in the wrong place on the capture filter: the
// write carries address and data together, the read a setup and a fetch.
TEST_F(WireFormatTest, CaptureI2cTransfersUseTheDataAndReadSetupProperties) {
  ASSERT_EQ(OpenChannel("ks"), 1);
  EXPECT_EQ(Bridge().SensorWriteRegister(0x0C, 0x7D), 0);
  const Lines write = Events({"ks."});
  ASSERT_FALSE(write.empty());
  EXPECT_EQ(write.back(), "ks.capture set 102a 104 " +
                              Payload({0xBA, 0, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0x0C, 0x7D}));
  sim::Log().Clear();
  sim::SetSensorRegister(0x0C, 0x2A);
  uint8_t value = 0;
  EXPECT_EQ(Bridge().I2cRead(0xBA, 1, std::vector<uint8_t>{0x0C}.data(), 1, &value),
            platform::S_OK);
  EXPECT_EQ(value, 0x2A);
  EXPECT_EQ(
      Events({"ks."}),
      (Lines{
          "ks.capture set 1029 104 " + Payload({0xBA, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 0x0C}),
          "ks.capture get 102a 104 [] -> " + Payload({0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x2A})}));
}

// Catches bridge registers sent to the receiver filter without slave 255,
// or with the register and value bytes misplaced.
TEST_F(WireFormatTest, ReceiverAddressesBridgeRegistersAsSlave255) {
  ASSERT_EQ(OpenChannel("receiver"), 1);
  ASSERT_EQ(Kind(), bridge::TransportKind::kReceiverKsProperty);
  const uint32_t written = 0x04;
  EXPECT_EQ(Bridge().WriteRegister(0x06, 1, &written), platform::S_OK);
  uint32_t read = 0;
  EXPECT_EQ(Bridge().ReadRegister(0x0A, 1, &read), platform::S_OK);
  EXPECT_EQ(read, sim::BridgeRegister(0x0A));
  EXPECT_EQ(Events({"ks."}),
            (Lines{"ks.receiver set 1036 104 " +
                       Payload({0xFF, 0, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0x06, 0x04}),
                   "ks.receiver get 1036 104 " +
                       Payload({0xFF, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 0x0A}) + " -> " +
                       Payload({0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, sim::BridgeRegister(0x0A)})}));
  EXPECT_EQ(sim::BridgeRegister(0x06), 0x04);
}

// Catches the receiver's I2C requests carrying the wrong slave or counts.
TEST_F(WireFormatTest, ReceiverI2cTransfersCarrySlaveCountsAndBytes) {
  ASSERT_EQ(OpenChannel("receiver"), 1);
  sim::SetSensorRegister(0x42, 0x09);
  uint8_t value = 0;
  EXPECT_EQ(Bridge().SensorReadRegister(0x42, &value), 0);
  EXPECT_EQ(value, 0x09);
  const Lines ks = Events({"ks."});
  ASSERT_FALSE(ks.empty());
  EXPECT_EQ(ks.back(), "ks.receiver get 1036 104 " +
                           Payload({0xBA, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 0x42}) + " -> " +
                           Payload({0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x09}));
}

// Catches an address phase sent for a read without address bytes: the
// read must continue at the sensor's register pointer (left at 0x0D by the
// read of 0x0C), on every channel.
TEST_F(WireFormatTest, I2cReadWithoutAddressHasNoAddressPhase) {
  for (const char* channel : {"xu", "hid", "ks", "receiver"}) {
    ASSERT_EQ(OpenChannel(channel), 1) << channel;
    sim::SetSensorRegister(0x0C, 0x01);
    sim::SetSensorRegister(0x0D, 0x5C);
    uint8_t first = 0;
    ASSERT_EQ(Bridge().I2cRead(0xBA, 1, std::vector<uint8_t>{0x0C}.data(), 1, &first),
              platform::S_OK);
    sim::Log().Clear();
    uint8_t next = 0;
    EXPECT_EQ(Bridge().I2cRead(0xBA, 0, nullptr, 1, &next), platform::S_OK) << channel;
    EXPECT_EQ(next, 0x5C) << channel;
    EXPECT_EQ(Events({"i2c."}), Lines{"i2c.read ba [] 1 [5c] ack"}) << channel;
    EXPECT_TRUE(Events({"xu.set 5", "hid.set 5 [87 03]"}).empty()) << channel;
  }
}

// Catches a completion byte that ignores the I2C flag: an address-only
// write ends the bus transaction only in the 0x10 mode.
TEST_F(WireFormatTest, AddressOnlyWriteCompletesOnlyWithTheModeFlag) {
  struct Case {
    const char* channel;
    uint32_t flag;
    std::string block;
    std::string bus;
  };
  for (const Case& c : {Case{"xu", 1, "xu.set 5 4 [ba 01 01 0c]", "stop"},
                        Case{"xu", 0, "xu.set 5 4 [ba 01 00 0c]", "nostop"},
                        Case{"hid", 1, "hid.set 41 [93 ba 01 01 0c]", "stop"},
                        Case{"hid", 0, "hid.set 41 [93 ba 01 00 0c]", "nostop"}}) {
    ASSERT_EQ(OpenChannel(c.channel), 1);
    Bridge().SetI2cMode(2, c.flag);
    sim::Log().Clear();
    uint8_t value = 0;
    EXPECT_EQ(Bridge().I2cRead(0xBA, 1, std::vector<uint8_t>{0x0C}.data(), 1, &value),
              platform::S_OK);
    EXPECT_EQ(Events({"xu.set 5", "hid.set 41 [93 ba"}), Lines{c.block});
    const Lines bus = Events({"i2c.write"});
    ASSERT_EQ(bus.size(), 1u);
    EXPECT_EQ(bus[0], "i2c.write ba [0c] " + c.bus + " ack");
  }
}

}  // namespace
}  // namespace lv::test
