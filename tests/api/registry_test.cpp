#include <lumenvista/hdcam.h>
#include <lumenvista/hdcam_ext.h>

#include <cstring>
#include <functional>
#include <memory>
#include <utility>

#include "api/recording_camera.h"
#include "api/registry.h"
#include "support/sim_fixture.h"

namespace lv::test {
namespace {

class RegistryTest : public SimWorldTest {
 protected:
  RecordingCamera* Add(std::string name) {
    auto camera = std::make_unique<RecordingCamera>(&calls_, std::move(name));
    RecordingCamera* raw = camera.get();
    HdCameraRegistry::Instance()->Register(std::move(camera));
    return raw;
  }
  std::vector<std::string> calls_;
};

constexpr const char* kCameraPath =
    "\\\\?\\usb#vid_eb1a&pid_7585&mi_00#6&2c0a5b4&0&0000#{65e8773d-8f56-11d0-a3b9-00a0c9223196}";

// An empty registry answers names with the empty text, never null, for every
// index, including those a signed count - 1 would let through.
TEST_F(RegistryTest, EmptyRegistryHasNoNames) {
  EXPECT_EQ(HdDeviceCount(), 0);
  for (int index : {0, -1, 1}) {
    const char* name = HdDeviceName(index);
    ASSERT_NE(name, nullptr);
    EXPECT_STREQ(name, "");
  }
}

TEST_F(RegistryTest, VersionTextsSurviveExitAndRecreation) {
  struct Case {
    int selector;
    const char* text;
  };
  for (int round = 0; round < 2; ++round) {
    for (const Case& c : {Case{1, "2014/3/12"}, Case{2, "1.0.0.1"}, Case{3, "(CHINA_Quorin)"},
                          Case{0, ""}, Case{4, ""}, Case{-1, ""}}) {
      EXPECT_STREQ(HdVersionInf(c.selector), c.text) << c.selector << " round " << round;
    }
    HdExitDevice();
  }
  EXPECT_EQ(HdDeviceCount(), 0);
  EXPECT_STREQ(HdDeviceName(0), "");
}

TEST_F(RegistryTest, DeviceGuidIsTheInterfaceClass) {
  const HdGuid* g = HdDeviceGUID();
  ASSERT_NE(g, nullptr);
  EXPECT_EQ(g->data1, 0x00873FDFu);
  EXPECT_EQ(g->data2, 0x61A8);
  EXPECT_EQ(g->data3, 0x11D1);
  const uint8_t tail[8] = {0xAA, 0x5E, 0x00, 0xC0, 0x4F, 0xB1, 0x72, 0x8B};
  EXPECT_EQ(std::memcmp(g->data4, tail, 8), 0);
}

// The id parser reads up to four characters after the marker and skips
// anything that is not a hexadecimal digit, so odd paths give odd ids rather
// than failures.
TEST(UsbIdTest, ParsesTheCharactersAfterTheMarker) {
  struct Case {
    const char* path;
    bool found;
    uint16_t id;
  };
  for (const Case& c :
       {Case{"USB#VID_EB1A&PID_7585", true, 0xEB1A}, Case{"VID_eb1a", true, 0xEB1A},
        Case{"VID_EBXA", true, 0xEBA}, Case{"VID_12", true, 0x12}, Case{"VID_", true, 0},
        Case{"VID_1234567", true, 0x1234}, Case{"VI_EB1A", false, 0}}) {
    uint16_t id = 0xFFFF;
    EXPECT_EQ(ParseUsbId(c.path, "VID_", &id), c.found) << c.path;
    if (c.found) {
      EXPECT_EQ(id, c.id) << c.path;
    }
  }
}

TEST(UsbIdTest, NormalisingTouchesOnlyLowerCaseAsciiLetters) {
  EXPECT_EQ(NormalisePath("vid_eb1a&pid_7585#{ab-\xE4z}"), "VID_EB1A&PID_7585#{AB-\xE4Z}");
}

TEST_F(RegistryTest, LowerCasePathArrivesAsTheCamera) {
  const char* name = HdDeviceChange(kCameraPath, 1);
  ASSERT_NE(name, nullptr);
  EXPECT_STREQ(name, "Lumenvista HD");
  EXPECT_EQ(HdDeviceCount(), 1);
  EXPECT_STREQ(HdDeviceName(0), "Lumenvista HD");
  EXPECT_EQ(HdDeviceVendor("Lumenvista HD"), 0xEB1A);
  EXPECT_EQ(HdDeviceProduct("Lumenvista HD"), 0x7585);
  EXPECT_EQ(HdDeviceBcd("Lumenvista HD"), 0x0722);
}

// Only the flag's low byte counts: 0x100 is "removed".
TEST_F(RegistryTest, ArrivalFlagUsesTheLowByte) {
  EXPECT_EQ(HdDeviceChange(kCameraPath, 0x100), nullptr);
  EXPECT_EQ(HdDeviceCount(), 0);
  EXPECT_NE(HdDeviceChange(kCameraPath, 0x101), nullptr);
}

TEST_F(RegistryTest, UnknownDevicesAreRefused) {
  for (const char* path : {"usb#vid_eb1a&pid_7586", "usb#vid_eb1b&pid_7585", "usb#pid_7585",
                           "usb#vid_eb1a", "", "no ids at all"}) {
    EXPECT_EQ(HdDeviceChange(path, 1), nullptr) << path;
  }
  EXPECT_EQ(HdDeviceCount(), 0);
  EXPECT_EQ(HdDeviceChange(nullptr, 1), nullptr);
}

TEST_F(RegistryTest, SecondArrivalReplacesTheFirst) {
  const char* first = HdDeviceChange(kCameraPath, 1);
  ASSERT_NE(first, nullptr);
  HdSetFlip(3, first);
  ASSERT_NE(HdDeviceChange(kCameraPath, 1), nullptr);
  EXPECT_EQ(HdDeviceCount(), 1);
  // The newcomer loaded the set the first camera saved when it went, and
  // the name the first arrival returned still names it.
  EXPECT_EQ(HdGetFlip(first), 3);
  EXPECT_EQ(HdRecvMemSize(first), 6225440);
}

// A camera whose name text is part of the object and is blanked when the
// object goes, so that a name pointer into a destroyed camera shows even
// without a memory checker.
class BlankingCamera : public RecordingCamera {
 public:
  BlankingCamera(std::vector<std::string>* calls, const char* name) : RecordingCamera(calls) {
    std::strncpy(name_, name, sizeof name_ - 1);
  }
  ~BlankingCamera() override { std::memset(name_, 'x', sizeof name_ - 1); }
  const char* ModelName() override { return name_; }

 private:
  char name_[16] = {};
};

// The name an arrival returns stays valid while the name is registered,
// also when a newcomer of the same name replaces the camera behind it.
TEST_F(RegistryTest, ReturnedNameOutlivesTheReplacedCamera) {
  HdCameraRegistry* registry = HdCameraRegistry::Instance();
  const char* first = registry->Register(std::make_unique<BlankingCamera>(&calls_, "cam"));
  const char* second = registry->Register(std::make_unique<BlankingCamera>(&calls_, "cam"));
  EXPECT_STREQ(first, "cam");
  EXPECT_EQ(first, second);
  EXPECT_EQ(HdRecvMemSize(first), 77);
}

TEST_F(RegistryTest, RemovalNeverFindsThisModel) {
  ASSERT_NE(HdDeviceChange(kCameraPath, 1), nullptr);
  EXPECT_EQ(HdDeviceChange(kCameraPath, 0), nullptr);
  EXPECT_EQ(HdDeviceCount(), 1);
}

TEST_F(RegistryTest, NamesAreMatchedExactly) {
  ASSERT_NE(HdDeviceChange(kCameraPath, 1), nullptr);
  EXPECT_EQ(HdRecvMemSize("Lumenvista HD"), 6225440);
  for (const char* other : std::initializer_list<const char*>{"lumenvista hd", "Lumenvista HD ",
                                                              "Lumenvista", "", nullptr}) {
    EXPECT_EQ(HdRecvMemSize(other), 0) << (other ? other : "(null)");
  }
}

// Keys are ordered byte by byte as unsigned characters, shorter first on a
// common prefix: a byte of 0x80 or above sorts after every ASCII letter.
TEST_F(RegistryTest, NamesAreListedInUnsignedByteOrder) {
  for (const char* name : {"b", "\xC3x", "ab", "a", "B"}) Add(name);
  const std::vector<std::string> expected = {"B", "a", "ab", "b", "\xC3x"};
  ASSERT_EQ(HdDeviceCount(), 5);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(HdDeviceName(i), expected[i]) << i;
  EXPECT_STREQ(HdDeviceName(5), "");
}

TEST_F(RegistryTest, ResumeAndSuspendFollowTheState) {
  RecordingCamera* camera = Add("cam");
  calls_.clear();
  camera->state = 1;
  EXPECT_EQ(HdResumeDevice("cam"), 0);
  camera->state = 0;
  EXPECT_EQ(HdSuspendDevice("cam"), 0);
  EXPECT_EQ(calls_, (std::vector<std::string>{"DeviceState()", "DeviceState()"}));
  calls_.clear();
  EXPECT_EQ(HdResumeDevice("cam"), 77);
  camera->state = 1;
  EXPECT_EQ(HdSuspendDevice("cam"), 77);
  EXPECT_EQ(calls_,
            (std::vector<std::string>{"DeviceState()", "Resume()", "DeviceState()", "Suspend()"}));
  EXPECT_EQ(HdResumeDevice("other"), -1);
  EXPECT_EQ(HdSuspendDevice("other"), -1);
}

TEST_F(RegistryTest, DefaultConfigurationResetsInOrderThenAsksTheCamera) {
  Add("cam");
  calls_.clear();
  EXPECT_EQ(HdSetDefaultConfiguration("cam"), 77);
  EXPECT_EQ(calls_,
            (std::vector<std::string>{"SetAutoExposure(0)", "SetRawDepth(8)", "SetGamma(100)",
                                      "SetContrast(128)", "SetFlip(0)", "SetMonochrome(0)",
                                      "SetSaturation(100)", "SetDefaultConfiguration()"}));
  calls_.clear();
  EXPECT_EQ(HdSetDefaultConfiguration("nobody"), -1);
  EXPECT_TRUE(calls_.empty());
}

TEST_F(RegistryTest, ConfigurationCallsCarryTheConfigurationPath) {
  ASSERT_EQ(HdInitDevice("/cfg/path"), 0);
  RecordingCamera* camera = Add("cam");
  EXPECT_EQ(calls_, (std::vector<std::string>{"GetCurrentConfiguration(/cfg/path)",
                                              "LoadConfiguration(0,/cfg/path)"}));
  calls_.clear();
  camera->currentSet = 5;
  EXPECT_EQ(HdGetCurrentConfiguration("cam"), 5);
  EXPECT_EQ(HdSaveConfiguration(3, "cam"), 77);
  EXPECT_EQ(HdLoadConfiguration(4, "cam"), 77);
  EXPECT_EQ(calls_, (std::vector<std::string>{"GetCurrentConfiguration(/cfg/path)",
                                              "SaveConfiguration(3,/cfg/path)",
                                              "LoadConfiguration(4,/cfg/path)"}));
  for (auto f : {&HdSaveConfiguration, &HdLoadConfiguration}) EXPECT_EQ(f(0, "x"), -1);
  EXPECT_EQ(HdGetCurrentConfiguration("x"), -1);
  calls_.clear();
  HdExitDevice();
  EXPECT_EQ(calls_, (std::vector<std::string>{"GetCurrentConfiguration(/cfg/path)",
                                              "SaveConfiguration(5,/cfg/path)"}));
}

// A second camera under a registered name: the earlier one keeps its
// settings in its current set and is stopped before it goes.
TEST_F(RegistryTest, ReplacedCameraIsSavedAndSuspended) {
  RecordingCamera* first = Add("cam");
  first->state = 1;
  first->currentSet = 2;
  calls_.clear();
  Add("cam");
  EXPECT_EQ(calls_, (std::vector<std::string>{
                        "GetCurrentConfiguration()", "SaveConfiguration(2,)", "DeviceState()",
                        "Suspend()", "GetCurrentConfiguration()", "LoadConfiguration(0,)"}));
  EXPECT_EQ(HdDeviceCount(), 1);
}

// Each camera's settings go back to the path they came from. A camera that
// arrived before HdInitDevice gave a path loaded nothing from that path, so
// neither its replacement nor the exit may write it into the sets there;
// a set loaded by the application makes the new path the camera's.
TEST_F(RegistryTest, CamerasSaveWhereTheirSettingsCameFrom) {
  Add("early")->currentSet = 1;
  Add("cam")->currentSet = 2;
  Add("loaded")->result = 0;
  const std::string path = scratch_.File("cfg");
  ASSERT_EQ(HdInitDevice(path.c_str()), 0);
  EXPECT_EQ(HdLoadConfiguration(4, "loaded"), 0);
  calls_.clear();
  Add("cam");
  EXPECT_EQ(calls_,
            (std::vector<std::string>{"GetCurrentConfiguration()", "SaveConfiguration(2,)",
                                      "DeviceState()", "GetCurrentConfiguration(" + path + ")",
                                      "LoadConfiguration(0," + path + ")"}));
  calls_.clear();
  HdExitDevice();
  EXPECT_EQ(calls_,
            (std::vector<std::string>{
                "GetCurrentConfiguration(" + path + ")", "SaveConfiguration(0," + path + ")",
                "GetCurrentConfiguration()", "SaveConfiguration(1,)",
                "GetCurrentConfiguration(" + path + ")", "SaveConfiguration(0," + path + ")"}));
}

class MatchingCamera : public RecordingCamera {
 public:
  using RecordingCamera::RecordingCamera;
  int32_t MatchDevicePath(std::string path) override {
    RecordingCamera::MatchDevicePath(path);
    return 0;
  }
};

// The removal rules by state, with a camera model that claims its path.
TEST_F(RegistryTest, RemovalOfAMatchingCameraByState) {
  struct Case {
    int state;
    std::vector<std::string> tail;
  };
  for (const Case& c : {Case{0, {}}, Case{1, {"Suspend()"}},
                        Case{2, {"Suspend()", "SetDeviceState(3)"}}, Case{7, {}}}) {
    auto camera = std::make_unique<MatchingCamera>(&calls_, "match");
    camera->state = c.state;
    HdCameraRegistry::Instance()->Register(std::move(camera));
    calls_.clear();
    const char* removed = HdDeviceChange("usb#vid_1&pid_2", 0);
    ASSERT_NE(removed, nullptr);
    EXPECT_STREQ(removed, "match");
    std::vector<std::string> expected = {"MatchDevicePath(USB#VID_1&PID_2)",
                                         "GetCurrentConfiguration()", "SaveConfiguration(0,)",
                                         "DeviceState()"};
    expected.insert(expected.end(), c.tail.begin(), c.tail.end());
    EXPECT_EQ(calls_, expected) << "state " << c.state;
    EXPECT_EQ(HdDeviceCount(), 0);
  }
}

TEST_F(RegistryTest, InitWithoutCameraKeepsThePath) {
  EXPECT_EQ(HdInitDevice("/some/where/cfg"), 0);
  EXPECT_EQ(HdCameraRegistry::Instance()->ConfigPath(), "/some/where/cfg");
  EXPECT_EQ(HdInitDevice(nullptr), 0);
  EXPECT_EQ(HdCameraRegistry::Instance()->ConfigPath(), "");
}

// Catches an extension function that reaches a camera without a stream
// (another model) as if it had one, or touches it at all: each answers
// HD_E_UNSUPPORTED and writes nothing, while the functions that need no
// stream still answer for it.
TEST_F(RegistryTest, ExtensionStreamFunctionsRefuseACameraWithoutAStream) {
  const std::string name = Add("Other")->ModelName();
  calls_.clear();
  std::vector<uint8_t> buffer(64, 0xAB);
  LvFrameInfo info;
  std::memset(&info, 0xAB, sizeof info);
  LvStreamFormat format;
  std::memset(&format, 0xAB, sizeof format);
  uint32_t fourcc = 0xABABABAB;
  int64_t interval = 0x0ABABABA;
  int32_t length = 0x0ABABABA;
  const std::vector<std::pair<const char*, std::function<int32_t(const char*)>>> calls = {
      {"LvGrabFrame", [&](auto n) { return LvGrabFrame(buffer.data(), 64, &info, n); }},
      {"LvWaitFrame", [&](auto n) { return LvWaitFrame(buffer.data(), 64, 10, &info, n); }},
      {"LvGetFrameBytes", [&](auto n) { return LvGetFrameBytes(buffer.data(), 64, &length, n); }},
      {"LvGetFormatCount", [](auto n) { return LvGetFormatCount(n); }},
      {"LvGetFormat", [&](auto n) { return LvGetFormat(0, &format, n); }},
      {"LvSetStreamFormat", [](auto n) { return LvSetStreamFormat(LV_FOURCC_MJPG, 0, n); }},
      {"LvGetStreamFormat", [&](auto n) { return LvGetStreamFormat(&fourcc, &interval, n); }},
      {"LvGetStreamInUse", [&](auto n) { return LvGetStreamInUse(&fourcc, &interval, n); }},
      {"LvSetFixedWaits", [](auto n) { return LvSetFixedWaits(0, n); }},
      {"LvGetFixedWaits", [](auto n) { return LvGetFixedWaits(n); }},
      {"LvSetWorkers", [](auto n) { return LvSetWorkers(2, n); }},
      {"LvGetWorkers", [](auto n) { return LvGetWorkers(n); }},
  };
  for (const auto& [function, call] : calls) {
    EXPECT_EQ(call(name.c_str()), HD_E_UNSUPPORTED) << function;
  }
  EXPECT_EQ(buffer[0], 0xAB);
  EXPECT_EQ(info.sequence, 0xABABABABu);
  EXPECT_EQ(format.fourcc, 0xABABABABu);
  EXPECT_EQ(fourcc, 0xABABABABu);
  EXPECT_EQ(length, 0x0ABABABA);
  EXPECT_EQ(calls_, std::vector<std::string>{});
  EXPECT_EQ(LvGetAutoSave(name.c_str()), 1);
}

}  // namespace
}  // namespace lv::test
