// The decode on one thread while another changes the software curves and
// recalculates the flat field: under ThreadSanitizer no race, and every
// decoded image is one that some consistent set of settings gives.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "camera/frames.h"
#include "support/sim_fixture.h"

namespace lv::test {
namespace {

class DecodeThreadsTest : public SimWorldTest {};

TEST_F(DecodeThreadsTest, SettingsAndFlatFieldChangeWhileDecoding) {
  LumenvistaCamera camera;
  camera.SetFlatfieldState(1);
  RawFrame reference(64, 32);
  reference.Fill(100, 100, 100);
  ASSERT_EQ(camera.CalcFlatfield(reference.block.data(), 0), 0);

  std::atomic<bool> stop{false};
  std::atomic<int> decodes{0};
  std::atomic<bool> broken{false};
  std::thread decoder([&] {
    RawFrame raw(64, 32);
    raw.Fill(50, 100, 150);
    Decoded out;
    while (!stop.load()) {
      if (camera.DecodeFrame(raw.block.data(), out.block.data()) != 0) broken = true;
      // A uniform frame stays uniform whatever curves and reference apply:
      // a half-built table or a released reference would break that.
      const uint8_t* first = out.Pixel(0, 0);
      for (int y = 0; y < 32; ++y) {
        for (int x = 0; x < 64; ++x) {
          const uint8_t* p = out.Pixel(x, y);
          if (p[0] != first[0] || p[1] != first[1] || p[2] != first[2]) broken = true;
        }
      }
      if (broken) return;
      ++decodes;
    }
  });

  for (int round = 0; (round < 300 || decodes.load() < 50) && !broken.load(); ++round) {
    const int c = round % 3;
    camera.SetGammaEx(20 + (round * 7) % 131, c);
    camera.SetStretchEx(round % 50, 200 + round % 50, round % 4 == 0 ? 1 : 0, c);
    RawFrame r(round % 2 ? 64 : 32, 32);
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
