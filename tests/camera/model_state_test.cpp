// The camera model's state after construction and the queries that only
// read or store it.
#include <gtest/gtest.h>

#include <cmath>

#include "camera/lumenvista_camera.h"
#include "support/sim_fixture.h"

namespace lv::test {
namespace {

// Checks what a newly built camera reports and what its plain setters keep, without opening the
// library's bridge or decoding a frame. Each test gets its own fixture, so a value stored in one
// cannot reach the next. Queries the model refuses return -4 and must leave the caller's variables
// alone, which the tests prove by seeding those variables with values no correct answer would
// give.
class ModelStateTest : public SimWorldTest {
 protected:
  // The camera's own library object, which outlives it.
  Library library;
  // Must stay below the library: members are built in declaration order, and this initializer
  // already calls into it.
  LumenvistaCamera camera{library.Services()};
};

TEST_F(ModelStateTest, IdentityAndSizes) {
  EXPECT_STREQ(camera.ModelName(), "Lumenvista HD");
  EXPECT_EQ(camera.DeviceVendor(), 0xEB1A);
  EXPECT_EQ(camera.DeviceProduct(), 0x7585);
  EXPECT_EQ(camera.DeviceBcd(), 0x0722);
  EXPECT_EQ(camera.DataHeadLen(), 512);
  // Room for a decoded full-size frame: header, pixels and statistics.
  EXPECT_EQ(camera.RecvMemSize(), 512 + 1920 * 1080 * 3 + 4128);
  EXPECT_EQ(camera.GetImageChannels(), 3);
  EXPECT_EQ(camera.GetRawBayerPattern(), 5);
  EXPECT_EQ(camera.DeviceState(), 0);
  camera.SetDeviceState(2);
  EXPECT_EQ(camera.DeviceState(), 2);
  camera.SetDeviceState(0);
  // Even the camera's own path is answered with -4, so a caller cannot use this call to recognise
  // a device.
  EXPECT_EQ(camera.MatchDevicePath(camera.DevicePath()), -4);
}

TEST_F(ModelStateTest, ResolutionTable) {
  EXPECT_EQ(camera.GetResolution(), 0);
  EXPECT_EQ(camera.GetResolutionCount(), 2);
  struct Case {
    int index;
    const char* name;
    int width;
    int height;
  };
  // Index 2 is the first past the table, -1 lies below it and 1000 far beyond; all three give a
  // null name and zero sizes.
  for (const Case& c :
       {Case{0, "1920X1080", 1920, 1080}, Case{1, "1280X720", 1280, 720}, Case{2, nullptr, 0, 0},
        Case{-1, nullptr, 0, 0}, Case{1000, nullptr, 0, 0}}) {
    if (c.name == nullptr) {
      EXPECT_EQ(camera.GetResItemName(c.index), nullptr) << c.index;
    } else {
      EXPECT_STREQ(camera.GetResItemName(c.index), c.name);
    }
    EXPECT_EQ(camera.GetResWidth(c.index), c.width) << c.index;
    EXPECT_EQ(camera.GetResHeight(c.index), c.height) << c.index;
  }
  int32_t w = 0, h = 0;
  EXPECT_EQ(camera.GetRawSize(&w, &h), 0);
  EXPECT_EQ(w, 1920);
  EXPECT_EQ(h, 1080);
}

TEST_F(ModelStateTest, ExposureGainAndDepthDefaults) {
  EXPECT_FLOAT_EQ(camera.GetExposure(), 2.0f);
  float lo = -1, hi = -1, step = -1;
  EXPECT_EQ(camera.GetExposureRange(&lo, &hi, &step), 0);
  EXPECT_EQ(lo, 0.0f);
  // EXPECT_EQ compares floats exactly, so the limit is spelled as the product of 332 steps and
  // 0.1f; the literal 33.2f could differ in the last bit.
  EXPECT_EQ(hi, 332 * 0.1f);
  EXPECT_EQ(step, 0.1f);
  EXPECT_EQ(camera.GetAnaloggain(), 20);
  int32_t a = -1, b = -1, c = -1;
  EXPECT_EQ(camera.GetAnaloggainRange(&a, &b, &c), 0);
  EXPECT_EQ((std::vector<int32_t>{a, b, c}), (std::vector<int32_t>{0, 128, 1}));
  EXPECT_EQ(camera.GetRawDepth(), 8);
  int32_t untouched = 99;
  EXPECT_EQ(camera.GetRawDepthState(&untouched), -4);
  EXPECT_EQ(untouched, 99);
  EXPECT_EQ(camera.SetRawDepth(16), -4);
  EXPECT_EQ(camera.GetRawDepth(), 8);
}

TEST_F(ModelStateTest, AutoExposureTargetReadsButHasNoRange) {
  EXPECT_EQ(camera.GetAETarget(), 12);
  int32_t a = 7, b = 7, c = 7;
  EXPECT_EQ(camera.GetAETargetRange(&a, &b, &c), -4);
  EXPECT_EQ((std::vector<int32_t>{a, b, c}), (std::vector<int32_t>{7, 7, 7}));
  uint8_t on = 9;
  EXPECT_EQ(camera.GetAutoExposure(&on), 0);
  EXPECT_EQ(on, 0);
}

// Flip is a signed byte: 0xFF reads back as -1; higher bits are dropped.
TEST_F(ModelStateTest, FlipAndImageFormatKeepTheirWidths) {
  struct Case {
    int32_t set;
    int32_t flip;
  };
  for (const Case& c : {Case{7, 7}, Case{0xFF, -1}, Case{0x102, 2}, Case{0, 0}}) {
    camera.SetFlip(c.set);
    EXPECT_EQ(camera.GetFlip(), c.flip) << c.set;
  }
  int32_t format = 0;
  EXPECT_EQ(camera.GetImageFormat(&format), 0);
  EXPECT_EQ(format, 8);
  camera.SetImageFormat(0x18);
  camera.GetImageFormat(&format);
  EXPECT_EQ(format, 24);
  // Only the low 16 bits survive, read as signed: 0x18000 leaves 0x8000, which is 32768 - 65536 =
  // -32768.
  camera.SetImageFormat(0x18000);
  camera.GetImageFormat(&format);
  EXPECT_EQ(format, -32768);
}

TEST_F(ModelStateTest, RoiStateStoresTheFlagAsGiven) {
  uint8_t on = 9;
  camera.GetRoiState(&on);
  EXPECT_EQ(on, 0);
  // The flag is not reduced to 0 or 1, so readers must test for non-zero.
  EXPECT_EQ(camera.SetRoiState(5), 0);
  camera.GetRoiState(&on);
  EXPECT_EQ(on, 5);
}

TEST_F(ModelStateTest, UnsupportedAndInertOperations) {
  uint8_t on = 42;
  EXPECT_EQ(camera.GetColorEnhancement(&on), -4);
  EXPECT_EQ(on, 42);
  camera.SetColorEnhancement(1);
  EXPECT_EQ(camera.GetColorEnhancement(&on), -4);
  // The whole event log is copied, so anything the two reserved calls logged would show up as a
  // difference.
  const auto before = sim::Log().Events();
  EXPECT_EQ(camera.ReservedA(1, 2, 3), 0);
  camera.ReservedB(4, 5);
  EXPECT_EQ(sim::Log().Events(), before);
  EXPECT_EQ(camera.GetFlip(), 0);
  EXPECT_EQ(camera.GetAnaloggain(), 20);
}

TEST_F(ModelStateTest, FrameInfoFillsTheCameraFields) {
  HdFrameHeader h{};
  // The fill marks every byte, so a field that reads 0 afterwards was written on purpose, while
  // mean0 still at 0xEEEE shows that the call leaves the statistics to others.
  std::memset(&h, 0xEE, sizeof h);
  camera.FillFrameInfo(&h);
  EXPECT_EQ(h.bayerPattern, 5);
  EXPECT_EQ(h.reserved25, 0);
  EXPECT_EQ(h.analogGain, 20);
  EXPECT_EQ(h.reserved28, 0);
  EXPECT_EQ(h.productId, 0x7585);
  EXPECT_EQ(h.vendorId, 0xEB1A);
  EXPECT_EQ(h.bcdDevice, 0x0722);
  EXPECT_EQ(h.mean0, 0xEEEE);
}

// Destroying a camera through the interface runs the model's destructor.
TEST(CameraInterfaceTest, VirtualDestructorReachesTheModel) {
  // Static because a member function of a local class cannot use its enclosing function's
  // automatic variables.
  static int destroyed = 0;
  struct Counted : LumenvistaCamera {
    using LumenvistaCamera::LumenvistaCamera;
    ~Counted() override { ++destroyed; }
  };
  Library library;
  std::unique_ptr<HdCamera> camera = std::make_unique<Counted>(library.Services());
  // Deletes through the HdCamera pointer while the library is still alive, and before the count is
  // read.
  camera.reset();
  EXPECT_EQ(destroyed, 1);
}

}  // namespace
}  // namespace lv::test
