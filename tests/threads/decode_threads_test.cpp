// The decode on one thread while another changes the software curves and
// recalculates the flat field: under ThreadSanitizer no race, and every
// decoded image is one that some consistent set of settings gives. A table
// committed half-built or only in part shows in the pixels at once; an
// unguarded commit racing a setter does so only when their timing meets,
// which ThreadSanitizer reports whatever the timing.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <set>
#include <thread>
#include <utility>
#include <vector>

#include "camera/frames.h"
#include "imaging/tone_curves.h"
#include "support/sim_fixture.h"

namespace lv::test {
namespace {

class DecodeThreadsTest : public SimWorldTest {};

constexpr int kWidth = 64;
constexpr int kHeight = 32;
constexpr int kGammas[] = {20, 45, 70, 100, 130, 150};
constexpr std::pair<int, int> kStretches[] = {{0, 255}, {10, 240}, {30, 200}, {60, 180}, {5, 250}};

// Every sample value appears in every channel, on many rows, so each channel
// passes through every entry of its tables. Rows y and kHeight - 1 - y are
// alike, so the decode turning the rows over changes nothing.
uint8_t RampSample(int x, int y, int c) {
  const int i = std::min(y, kHeight - 1 - y) * kWidth + x;
  return static_cast<uint8_t>(c == 0 ? i : c == 1 ? 3 * i + 85 : 255 - i);
}

std::vector<uint8_t> Curve(bool gamma, int a, int b = 0) {
  std::vector<uint8_t> t(256);
  if (gamma) {
    BuildGammaCurve(a, t.data(), 256);
  } else {
    BuildStretchCurve(a, b, t.data(), 256);
  }
  return t;
}

// Whether channel c of the decoded ramp is stretch[gamma[input]] for one of
// the gamma curves the setter uses and one of the stretch curves that can be
// active: a limit pair the setter uses, or (automatic stretch) limits some
// decode found in its histograms. A table committed while it was half built,
// or half committed, mixes two curves and matches none; a flat-field reference
// used after release makes the output no function of the input at all.
bool ChannelIsConsistent(const Decoded& out, int c, const std::set<std::pair<int, int>>& limits) {
  int mapped[256];
  std::fill(std::begin(mapped), std::end(mapped), -1);
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      const uint8_t in = RampSample(x, y, c);
      const int got = out.Pixel(x, y)[c];
      if (mapped[in] != -1 && mapped[in] != got) return false;
      mapped[in] = got;
    }
  }
  for (int g : kGammas) {
    const std::vector<uint8_t> gamma = Curve(true, g);
    for (const auto& [low, high] : limits) {
      const std::vector<uint8_t> stretch = Curve(false, low, high);
      bool all = true;
      for (int v = 0; v < 256 && all; ++v) all = mapped[v] == stretch[gamma[v]];
      if (all) return true;
    }
  }
  return false;
}

TEST_F(DecodeThreadsTest, SettingsAndFlatFieldChangeWhileDecoding) {
  Library library;
  LumenvistaCamera camera{library.Services()};
  camera.SetFlatfieldState(1);
  RawFrame reference(kWidth, kHeight);
  reference.Fill(100, 100, 100);
  ASSERT_EQ(camera.CalcFlatfield(reference.block.data(), 0), 0);

  std::atomic<bool> stop{false};
  std::atomic<int> decodes{0};
  std::atomic<bool> broken{false};
  std::thread decoder([&] {
    RawFrame raw(kWidth, kHeight);
    for (int y = 0; y < kHeight; ++y) {
      for (int x = 0; x < kWidth; ++x) {
        for (int c = 0; c < 3; ++c) raw.Pixel(x, y)[c] = RampSample(x, y, c);
      }
    }
    std::set<std::pair<int, int>> limits(std::begin(kStretches), std::end(kStretches));
    Decoded out;
    while (!stop.load()) {
      if (camera.DecodeFrame(raw.block.data(), out.block.data()) != 0) broken = true;
      // An automatic stretch uses this decode's histogram limits, and its
      // table stays active until a manual setting is committed.
      const HdFrameStatistics stats = out.Stats();
      limits.emplace(stats.combined.lowest, stats.combined.highest);
      for (const HdHistogram& h : stats.channel) limits.emplace(h.lowest, h.highest);
      for (int c = 0; c < 3; ++c) {
        if (!ChannelIsConsistent(out, c, limits)) broken = true;
      }
      if (broken) return;
      ++decodes;
    }
  });

  // The flat-field references are even, so the correction leaves the samples
  // as they are and only its working copy's lifetime is at stake.
  for (int round = 0; (round < 300 || decodes.load() < 50) && !broken.load(); ++round) {
    const int c = round % 3;
    camera.SetGammaEx(kGammas[(round / 3) % std::size(kGammas)], c);
    const auto [low, high] = kStretches[(round / 3) % std::size(kStretches)];
    camera.SetStretchEx(low, high, round % 4 == 0 ? 1 : 0, c);
    RawFrame r(round % 2 ? kWidth : kWidth / 2, kHeight);
    r.Fill(static_cast<uint8_t>(90 + round % 20), 100, 110);
    ASSERT_EQ(camera.CalcFlatfield(r.block.data(), 0), 0);
    if (round % 10 == 0) camera.SetFlatfieldState(round % 20 == 0 ? 0 : 1);
  }
  stop = true;
  decoder.join();
  EXPECT_FALSE(broken.load());
  EXPECT_GE(decodes.load(), 50);
}

}  // namespace
}  // namespace lv::test
