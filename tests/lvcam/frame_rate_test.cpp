// The rate a pipe of decoded frames announces, from the interval the
// device reports.
#include "frame_rate.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace lvcam {
namespace {

// Catches a rate that players show as a long fraction (10000000/333333)
// or as a rate a little off the camera's, the television rates turned
// whole, --every not slowing the rate, and a device without an interval
// giving a header with a zero or negative rate.
TEST(FrameRateTest, IntervalsGiveTheRatesPlayersName) {
  const struct {
    int64_t interval;  // 100 ns units
    uint64_t every;
    int64_t num, den;
  } cases[] = {
      {333333, 1, 30, 1},       {333334, 1, 30, 1},
      {166666, 1, 60, 1},       {166667, 1, 60, 1},
      {400000, 1, 25, 1},       {2000000, 1, 5, 1},
      {10000000, 1, 1, 1},      {20000000, 1, 1, 2},
      {333667, 1, 30000, 1001}, {417083, 1, 24000, 1001},
      {166833, 1, 60000, 1001}, {123450, 1, 200000, 2469},
      {333333, 2, 15, 1},       {333333, 4, 15, 2},
      {333667, 3, 10000, 1001}, {0, 1, 30, 1},
      {-5, 1, 30, 1},           {0, 2, 15, 1},
  };
  for (const auto& c : cases) {
    const FrameRate rate = RateOfInterval(c.interval, c.every);
    EXPECT_EQ(rate.num, c.num) << c.interval << " every " << c.every;
    EXPECT_EQ(rate.den, c.den) << c.interval << " every " << c.every;
  }
}

}  // namespace
}  // namespace lvcam
