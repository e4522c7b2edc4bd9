// What is in use: the platform, the control channel the bridge answered
// on, the control transfers that failed, the library's version.
#include <lumenvista/hdcam_ext.h>

#include <cstring>
#include <string>

#include "support/sim_fixture.h"

namespace lv::test {
namespace {

constexpr const char* kName = "Lumenvista HD";

class PlatformInfoTest : public SimWorldTest {
 protected:
  // `fault`, when given, is armed for every take before the library starts.
  void Start(const char* channel, const char* fault = "") {
    sim::SimConfig config;
    config.channel = channel;
    ResetLibraryAndWorld(config);
    if (fault[0] != '\0') sim::ArmFault(fault);
    HdInitDevice(scratch_.File("cfg").c_str());
  }
};

// Each control endpoint the simulated bridge may offer is the one reported;
// a wrong mapping of the transport kinds shows here.
TEST_F(PlatformInfoTest, ReportsTheChannelTheBridgeAnsweredOn) {
  for (const char* channel : {"hid", "xu", "ks", "receiver", "none"}) {
    Start(channel);
    LvPlatformInfo info;
    std::memset(&info, 0x7F, sizeof info);
    ASSERT_EQ(LvGetPlatformInfo(&info, kName), 0) << channel;
    EXPECT_STREQ(info.channel, channel);
    EXPECT_STREQ(info.kind, "simulated camera");
    EXPECT_NE(std::string(info.videoNode).find("vid_eb1a&pid_7585"), std::string::npos);
    EXPECT_NE(std::string(info.detail).find(std::string("channel=") + channel), std::string::npos);
    EXPECT_STREQ(info.usbPath, "");
    EXPECT_STREQ(info.controlNode, "");
  }
}

TEST_F(PlatformInfoTest, UnknownNameAndNullInfoWriteNothing) {
  Start("hid");
  LvPlatformInfo info;
  std::memset(&info, 0x7F, sizeof info);
  EXPECT_EQ(LvGetPlatformInfo(&info, "Other"), -1);
  EXPECT_EQ(LvGetPlatformInfo(&info, nullptr), -1);
  EXPECT_EQ(static_cast<unsigned char>(info.kind[0]), 0x7F);
  EXPECT_EQ(LvGetPlatformInfo(nullptr, kName), -2);
}

// Catches settings lost without a trace: the setters report 0 whatever
// became of their transfers, so the failure count is what tells. It grows
// by each transfer that failed, whether for want of a channel, of the
// cross-process mutex or of the channel's answer, and not for one that
// went through.
TEST_F(PlatformInfoTest, FailedControlTransfersAreCounted) {
  struct Case {
    const char* channel;
    const char* fault;  // armed for every take from the start; empty: none
    int32_t failed;     // transfers of one exposure setting that fail
  };
  // Each sensor write over a channel is the mode register's read and
  // write, then the I2C write; without a channel only the I2C write is
  // tried.
  const Case cases[] = {{"hid", "", 0},
                        {"hid", "mutex.timeout", 6},
                        {"xu", "mutex.create", 6},
                        {"hid", "i2c.nack", 2},
                        {"none", "", 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.channel) + " " + c.fault);
    Start(c.channel, c.fault);
    const int32_t before = LvGetBridgeFailures(kName);
    ASSERT_GE(before, 0);
    EXPECT_EQ(HdSetExposure(12.5f, kName), 0);
    EXPECT_EQ(LvGetBridgeFailures(kName) - before, c.failed);
    sim::ClearFaults();
  }
  EXPECT_EQ(LvGetBridgeFailures("Other"), -1);
}

TEST_F(PlatformInfoTest, VersionIsTheLibrarysOwn) {
  EXPECT_STREQ(LvVersion(), LUMENVISTA_TEST_VERSION);
}

}  // namespace
}  // namespace lv::test
