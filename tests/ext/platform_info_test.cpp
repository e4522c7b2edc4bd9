// What is in use: the platform, the control channel the bridge answered
// on, the library's version.
#include <lumenvista/hdcam_ext.h>

#include <cstring>
#include <string>

#include "support/sim_fixture.h"

namespace lv::test {
namespace {

constexpr const char* kName = "Lumenvista HD";

class PlatformInfoTest : public SimWorldTest {
 protected:
  void Start(const char* channel) {
    sim::SimConfig config;
    config.channel = channel;
    ResetLibraryAndWorld(config);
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

TEST_F(PlatformInfoTest, VersionIsTheLibrarysOwn) {
  EXPECT_STREQ(LvVersion(), LUMENVISTA_TEST_VERSION);
}

}  // namespace
}  // namespace lv::test
