// The gamma and stretch tables, and how a new curve reaches the frame path:
// setters stage, the decode commits.
#include <gtest/gtest.h>

#include <vector>

#include "camera/lumenvista_camera.h"
#include "imaging/tone_curves.h"
#include "support/sim_fixture.h"

namespace lv::test {
namespace {

std::vector<uint8_t> Gamma(int g) {
  std::vector<uint8_t> t(256);
  BuildGammaCurve(g, t.data(), 256);
  return t;
}

std::vector<uint8_t> Stretch(int low, int high) {
  std::vector<uint8_t> t(256, 0xAA);
  BuildStretchCurve(low, high, t.data(), 256);
  return t;
}

// Entries are truncated toward zero, never rounded: the mid-curve cases lie
// well above a half (rounding would give one more), and for gammas such as
// 60 and 75 the last entry comes out a hair below 255 and is stored as 254.
TEST(ToneCurveTest, GammaEntries) {
  struct Case {
    int gamma;
    int index;
    int entry;
  };
  const Case cases[] = {
      {50, 128, 64},  {50, 255, 255}, {20, 128, 8},    {150, 1, 6},     {150, 128, 161},
      {100, 0, 0},    {90, 3, 1},     {90, 64, 54},    {120, 100, 116}, {150, 200, 216},
      {60, 255, 254}, {75, 255, 254}, {150, 255, 255},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Gamma(c.gamma)[c.index], c.entry) << "gamma " << c.gamma << " at " << c.index;
  }
  const auto identity = Gamma(100);
  for (int i = 0; i < 256; ++i) ASSERT_EQ(identity[i], i);
}

TEST(ToneCurveTest, StretchEntries) {
  const auto t = Stretch(16, 235);
  for (int i = 0; i <= 16; ++i) EXPECT_EQ(t[i], 0) << i;
  EXPECT_EQ(t[17], 1);
  EXPECT_EQ(t[128], 130);
  for (int i = 235; i < 256; ++i) EXPECT_EQ(t[i], 255) << i;
  const auto identity = Stretch(0, 255);
  for (int i = 0; i < 256; ++i) ASSERT_EQ(identity[i], i);
  // With high <= low only the outer parts are written.
  const auto empty = Stretch(100, 100);
  EXPECT_EQ(empty[99], 0);
  EXPECT_EQ(empty[100], 255);
  const auto zero = Stretch(0, 0);
  for (int i = 0; i < 256; ++i) ASSERT_EQ(zero[i], 255);
}

class CurveSettingsTest : public SimWorldTest {
 protected:
  // The camera's own library object, which outlives it.
  Library library;
  LumenvistaCamera camera{library.Services()};
};

TEST_F(CurveSettingsTest, GammaIsStagedUntilCommitted) {
  camera.SetGammaEx(50, 1);
  EXPECT_EQ(camera.GetGammaEx(1), 50);
  const ByteControl& g = camera.GammaCurveControl(1);
  EXPECT_EQ(g.changed, 1);
  EXPECT_EQ(g.Active()[128], 128);  // the frame path still sees the old curve
  EXPECT_EQ(g.tables->at(256 + 128), 64);
  camera.CommitStagedTable(const_cast<ByteControl&>(g), 256);
  EXPECT_EQ(g.changed, 0);
  EXPECT_EQ(g.Active()[128], 64);
  // Other channels are untouched.
  EXPECT_EQ(camera.GetGammaEx(0), 100);
  EXPECT_EQ(camera.GammaCurveControl(0).changed, 0);
}

TEST_F(CurveSettingsTest, GammaOutsideRangeOrUnchangedDoesNothing) {
  camera.SetGammaEx(50, 0);
  camera.CommitStagedTable(const_cast<ByteControl&>(camera.GammaCurveControl(0)), 256);
  for (int gamma : {19, 151, 50, -5}) {
    camera.SetGammaEx(gamma, 0);
    EXPECT_EQ(camera.GetGammaEx(0), 50) << gamma;
    EXPECT_EQ(camera.GammaCurveControl(0).changed, 0) << gamma;
  }
  int32_t lo = 0, hi = 0, step = 0;
  EXPECT_EQ(camera.GetGammaRangeEx(&lo, &hi, &step, 2), 0);
  EXPECT_EQ((std::vector<int32_t>{lo, hi, step}), (std::vector<int32_t>{20, 150, 1}));
}

TEST_F(CurveSettingsTest, StretchLimitsAreCheckedAndStaged) {
  EXPECT_EQ(camera.SetStretchEx(16, 235, 0, 0), 0);
  int32_t lo = 0, hi = 0;
  uint8_t automatic = 9;
  EXPECT_EQ(camera.GetStretchEx(&lo, &hi, &automatic, 0), 0);
  EXPECT_EQ(lo, 16);
  EXPECT_EQ(hi, 235);
  EXPECT_EQ(automatic, 0);
  const ByteControl& s = camera.StretchControl(0);
  EXPECT_EQ(s.changed, 1);
  EXPECT_EQ(s.tables->at(256 + 128), 130);

  // Rejected limits keep the stored ones and stage a table built from them.
  struct Case {
    int low;
    int high;
  };
  for (const Case& c : {Case{100, 100}, Case{-1, 200}, Case{0, 256}, Case{200, 100}}) {
    camera.CommitStagedTable(const_cast<ByteControl&>(s), 256);
    EXPECT_EQ(camera.SetStretchEx(c.low, c.high, 0, 0), -2) << c.low << " " << c.high;
    camera.GetStretchEx(&lo, &hi, &automatic, 0);
    EXPECT_EQ(lo, 16);
    EXPECT_EQ(hi, 235);
    EXPECT_EQ(s.changed, 1);
    EXPECT_EQ(s.tables->at(256 + 128), 130);
  }
}

TEST_F(CurveSettingsTest, AutomaticStretchKeepsLimitsAndTables) {
  camera.SetStretchEx(16, 235, 0, 2);
  camera.CommitStagedTable(const_cast<ByteControl&>(camera.StretchControl(2)), 256);
  EXPECT_EQ(camera.SetStretchEx(1, 2, 1, 2), 0);
  int32_t lo = 0, hi = 0;
  uint8_t automatic = 0;
  camera.GetStretchEx(&lo, &hi, &automatic, 2);
  EXPECT_EQ(automatic, 1);
  EXPECT_EQ(lo, 16);
  EXPECT_EQ(hi, 235);
  EXPECT_EQ(camera.StretchControl(2).changed, 0);
  // A rejected manual setting still clears the automatic flag.
  EXPECT_EQ(camera.SetStretchEx(5, 5, 0, 2), -2);
  camera.GetStretchEx(&lo, &hi, &automatic, 2);
  EXPECT_EQ(automatic, 0);
}

TEST_F(CurveSettingsTest, StretchRangeIsConstant) {
  camera.SetStretchEx(16, 235, 0, 1);
  int32_t a = 0, b = 0, c = 0;
  EXPECT_EQ(camera.GetStretchRangeEx(&a, &b, &c, 1), 0);
  EXPECT_EQ((std::vector<int32_t>{a, b, c}), (std::vector<int32_t>{0, 255, 1}));
}

// A channel outside 0..2 never reaches another control: setters do
// nothing, queries give -2 and leave their outputs alone.
TEST_F(CurveSettingsTest, ChannelsOutsideTheThreeAreRefused) {
  for (int channel : {-1, 3, 1000}) {
    camera.SetGammaEx(50, channel);
    EXPECT_EQ(camera.GetGammaEx(channel), -2);
    int32_t a = 7, b = 7, c = 7;
    uint8_t f = 7;
    EXPECT_EQ(camera.GetGammaRangeEx(&a, &b, &c, channel), -2);
    EXPECT_EQ(camera.SetStretchEx(1, 2, 0, channel), -2);
    EXPECT_EQ(camera.GetStretchEx(&a, &b, &f, channel), -2);
    EXPECT_EQ(camera.GetStretchRangeEx(&a, &b, &c, channel), -2);
    EXPECT_EQ((std::vector<int32_t>{a, b, c, f}), (std::vector<int32_t>{7, 7, 7, 7}));
  }
  for (int ch = 0; ch < 3; ++ch) {
    EXPECT_EQ(camera.GetGammaEx(ch), 100);
    EXPECT_EQ(camera.GammaCurveControl(ch).changed, 0);
    EXPECT_EQ(camera.StretchControl(ch).changed, 0);
  }
}

TEST_F(CurveSettingsTest, CommitWithoutChangeLeavesTheActiveTable) {
  ByteControl& g = const_cast<ByteControl&>(camera.GammaCurveControl(0));
  g.Staged()[10] = 99;  // a staged byte without the changed flag
  camera.CommitStagedTable(g, 256);
  EXPECT_EQ(g.Active()[10], 10);
}

}  // namespace
}  // namespace lv::test
