// Every export that names a device: its not-found value for an unknown name,
// and the camera operation it reaches with its arguments in order.
#include <lumenvista/hdcam.h>

#include <cstring>
#include <functional>
#include <memory>

#include "api/recording_camera.h"
#include "api/registry.h"
#include "support/sim_fixture.h"

namespace lv::test {
namespace {

// One row of the table that two tests walk: the first calls with names that match nothing and
// compares with notFound, the second calls with the registered name and compares with reaches and
// forwarded.
struct ExportCase {
  const char* function;
  // Calls the export with the device name; returns its result as a double
  // (pointer results as 0 for null, 1 otherwise) and the operation record.
  std::function<double(const char* name)> call;
  // A double holds each int32_t and float result exactly, so one field type serves all exports and
  // plain equality is enough.
  double notFound;
  const char* reaches;  // the recorded operation
  // Mostly 77, the recording camera's standard result. The exceptions are 4.25 for the exposure, 1
  // for a non-null string, and 0 where the camera returns its state or current set, or where the
  // export returns nothing.
  double forwarded;     // the result through the recording camera
};

// Reduces a pointer to a number so that it fits the table; the text behind it is checked in
// OutputsPassThrough.
double P(const void* p) {
  return p == nullptr ? 0 : 1;
}

// Targets for the exports' output pointers. The recording camera writes through them without a
// null check, so the rows must pass real addresses; the table does not look at the values written.
uint8_t g_flag;
int32_t g_a, g_b, g_c, g_d;
float g_fa, g_fb, g_fc;
// Made-up addresses that are only passed along and printed, never dereferenced by the recording
// camera. They appear in decimal in the records: 0x1000 as 4096 and 0x2000 as 8192.
void* const kBuf = reinterpret_cast<void*>(0x1000);
void* const kBuf2 = reinterpret_cast<void*>(0x2000);

// Exports without a result are written as a call, a comma and 0.0, so the lambda still yields a
// double. For those rows notFound and forwarded are both 0, and only the operation record tells an
// unknown name from a known one. The same holds for HdDeviceState, whose camera state is 0 by
// default.
std::vector<ExportCase> Cases() {
  // Some flags are passed with bits above the low byte to show that these are dropped: 0x102
  // arrives as 2, 0x201 as 1, 0x100 and 0x300 as 0. HdSetResolution takes one index, yet the
  // camera receives a second argument of 0. HdSuspendDevice is expected to end at DeviceState(),
  // because with the default state of 0 no Suspend call follows.
  return {
      {"HdRecvMemSize", [](auto n) { return HdRecvMemSize(n); }, 0, "RecvMemSize()", 77},
      {"HdDataHeadLen", [](auto n) { return HdDataHeadLen(n); }, 0, "DataHeadLen()", 77},
      {"HdDeviceState", [](auto n) { return HdDeviceState(n); }, 0, "DeviceState()", 0},
      {"HdDeviceProduct", [](auto n) { return HdDeviceProduct(n); }, 0, "DeviceProduct()", 77},
      {"HdDeviceVendor", [](auto n) { return HdDeviceVendor(n); }, 0, "DeviceVendor()", 77},
      {"HdDeviceBcd", [](auto n) { return HdDeviceBcd(n); }, 0, "DeviceBcd()", 77},
      {"HdGetImageChannles", [](auto n) { return HdGetImageChannles(n); }, -1, "GetImageChannels()",
       77},
      {"HdGetRawBayernPattern", [](auto n) { return HdGetRawBayernPattern(n); }, -1,
       "GetRawBayerPattern()", 77},
      {"HdSetDisplayHWND", [](auto n) { return HdSetDisplayHWND(kBuf, n); }, 0,
       "SetDisplayHWND(4096)", 77},
      {"HdResumeDevice", [](auto n) { return HdResumeDevice(n); }, -1, "Resume()", 77},
      {"HdSuspendDevice", [](auto n) { return HdSuspendDevice(n); }, -1, "DeviceState()", 0},
      {"HdGetRawData", [](auto n) { return HdGetRawData(kBuf, 6222848, n); }, -1,
       "GetRawData(4096,6222848)", 77},
      {"HdDecodeRaw2Image", [](auto n) { return HdDecodeRaw2Image(kBuf, kBuf2, n); }, -1,
       "DecodeFrame(4096,8192)", 77},
      {"HdSetResolution", [](auto n) { return HdSetResolution(1, n); }, -1, "SetResolution(1,0)",
       77},
      {"HdGetResolution", [](auto n) { return HdGetResolution(n); }, -1, "GetResolution()", 77},
      {"HdGetResolutionCount", [](auto n) { return HdGetResolutionCount(n); }, -1,
       "GetResolutionCount()", 77},
      {"HdGetResItemName", [](auto n) { return P(HdGetResItemName(1, n)); }, 0, "GetResItemName(1)",
       1},
      {"HdGetResWidth", [](auto n) { return HdGetResWidth(1, n); }, -2, "GetResWidth(1)", 77},
      {"HdGetResHeight", [](auto n) { return HdGetResHeight(1, n); }, -2, "GetResHeight(1)", 77},
      {"HdGetRawSize", [](auto n) { return HdGetRawSize(&g_a, &g_b, n) + g_a * 0; }, -1,
       "GetRawSize()", 77},
      {"HdGetRawDepthState", [](auto n) { return HdGetRawDepthState(&g_a, n); }, -1,
       "GetRawDepthState()", 77},
      {"HdGetRawDepth", [](auto n) { return HdGetRawDepth(n); }, -1, "GetRawDepth()", 77},
      {"HdSetRawDepth", [](auto n) { return HdSetRawDepth(16, n); }, -1, "SetRawDepth(16)", 77},
      {"HdSetAnaloggain", [](auto n) { return HdSetAnaloggain(300, n); }, -1, "SetAnaloggain(300)",
       77},
      {"HdGetAnaloggain", [](auto n) { return HdGetAnaloggain(n); }, -1, "GetAnaloggain()", 77},
      {"HdGetAnaloggainRange", [](auto n) { return HdGetAnaloggainRange(&g_a, &g_b, &g_c, n); }, -1,
       "GetAnaloggainRange()", 77},
      {"HdSetExposure", [](auto n) { return HdSetExposure(12.5f, n); }, -1, "SetExposure(12.5)",
       77},
      {"HdGetExposure", [](auto n) { return HdGetExposure(n); }, -1.0, "GetExposure()", 4.25},
      {"HdGetExposureRange", [](auto n) { return HdGetExposureRange(&g_fa, &g_fb, &g_fc, n); }, -1,
       "GetExposureRange()", 77},
      {"HdSetAutoExposure", [](auto n) { return HdSetAutoExposure(0x102, n), 0.0; }, 0,
       "SetAutoExposure(2)", 0},
      {"HdGetAutoExposure", [](auto n) { return HdGetAutoExposure(&g_flag, n); }, -1,
       "GetAutoExposure()", 77},
      {"HdSetAETarget", [](auto n) { return HdSetAETarget(9, n), 0.0; }, 0, "SetAETarget(9)", 0},
      {"HdGetAETarget", [](auto n) { return HdGetAETarget(n); }, -1, "GetAETarget()", 77},
      {"HdGetAETargetRange", [](auto n) { return HdGetAETargetRange(&g_a, &g_b, &g_c, n); }, -1,
       "GetAETargetRange()", 77},
      {"HdSetRoi", [](auto n) { return HdSetRoi(1, 2, 3, 4, n); }, -1, "SetRoi(1,2,3,4)", 77},
      {"HdGetRoi", [](auto n) { return HdGetRoi(&g_a, &g_b, &g_c, &g_d, n); }, -1, "GetRoi()", 77},
      {"HdSetRoiState", [](auto n) { return HdSetRoiState(0x201, n); }, -1, "SetRoiState(1)", 77},
      {"HdGetRoiState", [](auto n) { return HdGetRoiState(&g_flag, n); }, -1, "GetRoiState()", 77},
      {"HdSetGamma", [](auto n) { return HdSetGamma(2, n), 0.0; }, 0, "SetGamma(2)", 0},
      {"HdGetGamma", [](auto n) { return HdGetGamma(n); }, -1, "GetGamma()", 77},
      {"HdGetGammaRange", [](auto n) { return HdGetGammaRange(&g_a, &g_b, &g_c, n); }, -1,
       "GetGammaRange()", 77},
      {"HdSetGammaEx", [](auto n) { return HdSetGammaEx(120, 2, n), 0.0; }, 0, "SetGammaEx(120,2)",
       0},
      {"HdGetGammaEx", [](auto n) { return HdGetGammaEx(1, n); }, -1, "GetGammaEx(1)", 77},
      {"HdGetGammaRangeEx", [](auto n) { return HdGetGammaRangeEx(&g_a, &g_b, &g_c, 2, n); }, -1,
       "GetGammaRangeEx(2)", 77},
      {"HdSetContrast", [](auto n) { return HdSetContrast(9, n), 0.0; }, 0, "SetContrast(9)", 0},
      {"HdGetContrast", [](auto n) { return HdGetContrast(n); }, -1, "GetContrast()", 77},
      {"HdGetContrastRange", [](auto n) { return HdGetContrastRange(&g_a, &g_b, &g_c, n); }, -1,
       "GetContrastRange()", 77},
      {"HdSetSaturation", [](auto n) { return HdSetSaturation(5, n), 0.0; }, 0, "SetSaturation(5)",
       0},
      {"HdGetSaturation", [](auto n) { return HdGetSaturation(n); }, -1, "GetSaturation()", 77},
      {"HdGetSaturationRange", [](auto n) { return HdGetSaturationRange(&g_a, &g_b, &g_c, n); }, -1,
       "GetSaturationRange()", 77},
      {"HdSetChannelGain", [](auto n) { return HdSetChannelGain(60, 70, 40, n), 0.0; }, 0,
       "SetChannelGain(60,70,40)", 0},
      {"HdGetChannelGain", [](auto n) { return HdGetChannelGain(&g_a, &g_b, &g_c, n); }, -1,
       "GetChannelGain()", 77},
      {"HdGetChannelGainRange", [](auto n) { return HdGetChannelGainRange(&g_a, &g_b, &g_c, n); },
       -1, "GetChannelGainRange()", 77},
      {"HdSetMonochrome", [](auto n) { return HdSetMonochrome(0x100, n), 0.0; }, 0,
       "SetMonochrome(0)", 0},
      {"HdGetMonochrome", [](auto n) { return HdGetMonochrome(&g_flag, n); }, -1, "GetMonochrome()",
       77},
      {"HdSetColorEnhancement", [](auto n) { return HdSetColorEnhancement(1, n), 0.0; }, 0,
       "SetColorEnhancement(1)", 0},
      {"HdGetColorEnhancement", [](auto n) { return HdGetColorEnhancement(&g_flag, n); }, -1,
       "GetColorEnhancement()", 77},
      {"HdSetHistogramState", [](auto n) { return HdSetHistogramState(1, n), 0.0; }, 0,
       "SetHistogramState(1)", 0},
      {"HdGetHistogramState", [](auto n) { return HdGetHistogramState(&g_flag, n); }, -1,
       "GetHistogramState()", 77},
      {"HdSetStretchEx", [](auto n) { return HdSetStretchEx(16, 235, 0x300, 1, n); }, -1,
       "SetStretchEx(16,235,0,1)", 77},
      {"HdGetStretchEx", [](auto n) { return HdGetStretchEx(&g_a, &g_b, &g_flag, 2, n); }, -1,
       "GetStretchEx(2)", 77},
      {"HdGetStretchRangeEx", [](auto n) { return HdGetStretchRangeEx(&g_a, &g_b, &g_c, 0, n); },
       -1, "GetStretchRangeEx(0)", 77},
      {"HdSetFlip", [](auto n) { return HdSetFlip(3, n), 0.0; }, 0, "SetFlip(3)", 0},
      {"HdGetFlip", [](auto n) { return HdGetFlip(n); }, -1, "GetFlip()", 77},
      {"HdCalcWhiteBalance", [](auto n) { return HdCalcWhiteBalance(5, 6, n); }, -1,
       "CalcWhiteBalance(5,6)", 77},
      {"HdGetWhiteBalance", [](auto n) { return HdGetWhiteBalance(&g_flag, n); }, -1,
       "GetWhiteBalance()", 77},
      {"HdSetFlatfieldState", [](auto n) { return HdSetFlatfieldState(1, n), 0.0; }, 0,
       "SetFlatfieldState(1)", 0},
      {"HdGetFlatfieldState", [](auto n) { return HdGetFlatfieldState(&g_flag, n); }, -1,
       "GetFlatfieldState()", 77},
      {"HdCalcFlatfield", [](auto n) { return HdCalcFlatfield(kBuf, 1, n); }, -1,
       "CalcFlatfield(4096,1)", 77},
      {"HdSetImageFormat", [](auto n) { return HdSetImageFormat(0x18, n), 0.0; }, 0,
       "SetImageFormat(24)", 0},
      {"HdGetImageFormat", [](auto n) { return HdGetImageFormat(&g_a, n); }, -1, "GetImageFormat()",
       77},
      {"HdSaveImage", [](auto n) { return HdSaveImage("shot", 2, n); }, -1, "SaveImage(shot,2)",
       77},
      {"HdSaveFile", [](auto n) { return HdSaveFile(kBuf, "file", 0x1E, n); }, -1,
       "SaveFile(4096,file,30)", 77},
      {"HdSetDefaultConfiguration", [](auto n) { return HdSetDefaultConfiguration(n); }, -1,
       "SetDefaultConfiguration()", 77},
      {"HdGetCurrentConfiguration", [](auto n) { return HdGetCurrentConfiguration(n); }, -1,
       "GetCurrentConfiguration()", 0},
      {"HdSaveConfiguration", [](auto n) { return HdSaveConfiguration(3, n); }, -1,
       "SaveConfiguration(3,)", 77},
      {"HdLoadConfiguration", [](auto n) { return HdLoadConfiguration(4, n); }, -1,
       "LoadConfiguration(4,)", 77},
  };
}

// Gives each test a registry with one recording camera, which the exports find as "cam". The
// registry takes ownership of the camera, while the camera keeps a plain pointer to calls, so
// calls must be alive whenever an operation runs.
class ExportsTest : public SimWorldTest {
 protected:
  void SetUp() override {
    SimWorldTest::SetUp();
    HdCameraRegistry::Instance()->Register(std::make_unique<RecordingCamera>(&calls, "cam"));
    // Drops whatever registration may have recorded, so that a test sees only the operations it
    // caused itself.
    calls.clear();
  }
  std::vector<std::string> calls;
};

TEST_F(ExportsTest, TableCoversEveryExportThatNamesADevice) {
  // The other tests loop over the table, so a lost row would go unnoticed without this count. It
  // is the number of rows and has nothing to do with the 77 that the recording camera returns.
  EXPECT_EQ(Cases().size(), 77u);
}

// For names that are not registered, each
// export returns its own not-found value and creates no camera.
TEST_F(ExportsTest, UnregisteredNamesGiveTheNotFoundValue) {
  for (const ExportCase& c : Cases()) {
    // The first three names are near misses of "cam": other case, a prefix and a trailing space.
    // They show that the whole name must match exactly. The cast is needed because a braced list
    // in a range-for must have a single element type, and a bare nullptr would not be a const
    // char*.
    for (const char* name : {"CAM", "ca", "cam ", "", static_cast<const char*>(nullptr)}) {
      // The message replaces a null name with text, since streaming a null char pointer is
      // undefined.
      EXPECT_EQ(c.call(name), c.notFound) << c.function << " with " << (name ? name : "null");
    }
  }
  // The message part is evaluated only when the check fails, so front() is never called on an
  // empty vector.
  EXPECT_TRUE(calls.empty()) << calls.front();
  // Still just the fixture's camera: the failed lookups added none.
  EXPECT_EQ(HdDeviceCount(), 1);
}

// Each export reaches exactly its operation, with its arguments in the
// export's order and flags cut to their low byte, and returns its result.
TEST_F(ExportsTest, EachExportReachesItsOperation) {
  for (const ExportCase& c : Cases()) {
    // Cleared for each row, so that the last record cannot be left over from the previous export.
    calls.clear();
    EXPECT_EQ(c.call("cam"), c.forwarded) << c.function;
    // This has to be an ASSERT, since back() on an empty vector is undefined. It ends the whole
    // test, so the rows after a failing one are not run.
    ASSERT_FALSE(calls.empty()) << c.function;
    // Registry-level functions look at the state first; the operation is
    // the last call.
    EXPECT_EQ(calls.back(), c.reaches) << c.function;
  }
}

// The table ignores output values, so this test checks them for a few exports. The camera writes a
// different number to each pointer, which makes swapped pointers visible: a GetRoi with x and y
// exchanged would give 22, 21, 23, 24.
TEST_F(ExportsTest, OutputsPassThrough) {
  int32_t x = 0, y = 0, w = 0, h = 0;
  ASSERT_EQ(HdGetRoi(&x, &y, &w, &h, "cam"), 77);
  EXPECT_EQ((std::vector<int32_t>{x, y, w, h}), (std::vector<int32_t>{21, 22, 23, 24}));
  float a = 0, b = 0, s = 0;
  ASSERT_EQ(HdGetExposureRange(&a, &b, &s, "cam"), 77);
  EXPECT_EQ((std::vector<float>{a, b, s}), (std::vector<float>{1.5f, 2.5f, 3.5f}));
  uint8_t automatic = 0;
  // x and y still hold 21 and 22 from the region call above, so finding 31 and 32 proves that this
  // call wrote them.
  ASSERT_EQ(HdGetStretchEx(&x, &y, &automatic, 1, "cam"), 77);
  EXPECT_EQ(x, 31);
  EXPECT_EQ(y, 32);
  EXPECT_EQ(automatic, 1);
  // The table only sees that this pointer is not null; here its text is compared.
  EXPECT_STREQ(HdGetResItemName(0, "cam"), "item");
}

// The stretch exports refuse a channel outside 0..2 before looking at the
// name, so even an unknown name gives -2.
TEST_F(ExportsTest, StretchChannelIsCheckedFirst) {
  // -1 and 3 lie directly outside the valid range and 100 far beyond it. With a valid channel,
  // "nobody" would give -1 instead, as the table shows, so -2 tells which check came first.
  for (int channel : {-1, 3, 100}) {
    for (const char* name : {"cam", "nobody"}) {
      EXPECT_EQ(HdSetStretchEx(0, 255, 0, channel, name), -2);
      EXPECT_EQ(HdGetStretchEx(&g_a, &g_b, &g_flag, channel, name), -2);
      EXPECT_EQ(HdGetStretchRangeEx(&g_a, &g_b, &g_c, channel, name), -2);
    }
  }
  // "cam" is registered, so an empty record shows that the bad channel was refused before any
  // camera operation ran.
  EXPECT_TRUE(calls.empty());
}

}  // namespace
}  // namespace lv::test
