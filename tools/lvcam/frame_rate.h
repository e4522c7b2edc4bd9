// A stream's frame rate as the fraction a player names it by, from the
// frame interval the device reports in 100 ns units.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <numeric>

namespace lvcam {

// Frames a second as a fraction, num / den, in lowest terms.
struct FrameRate {
  int64_t num = 30;
  int64_t den = 1;
};

namespace detail {
// Whether `interval` is `seconds` / `frames` to the 100 ns the device
// rounds (or truncates) it to.
inline bool RateFits(int64_t interval, int64_t frames, int64_t seconds) {
  return frames > 0 && std::llabs(frames * interval - seconds) <= frames;
}
}  // namespace detail

// The rate of every `every`th frame of a stream with that interval: 30/1
// for 333333 (and 333334), 30000/1001 for 333667, the exact fraction where
// neither fits; 30/1 (divided by `every`) for an interval that is not
// positive, where the device names none.
inline FrameRate RateOfInterval(int64_t interval, uint64_t every = 1) {
  constexpr int64_t kSecond = 10000000;
  FrameRate rate;
  if (interval > 0) {
    const auto near = [&](double frames) { return std::llround(frames / double(interval)); };
    const int64_t whole = near(double(kSecond));
    // The television rates are 1000/1001 of a whole rate.
    const int64_t television = near(double(kSecond) * 1.001);
    if (detail::RateFits(interval, whole, kSecond)) {
      rate = {whole, 1};
    } else if (detail::RateFits(interval, television, kSecond * 1001 / 1000)) {
      rate = {television * 1000, 1001};
    } else {
      rate = {kSecond, interval};
    }
  }
  rate.den *= static_cast<int64_t>(every == 0 ? 1 : every);
  const int64_t divisor = std::gcd(rate.num, rate.den);
  return {rate.num / divisor, rate.den / divisor};
}

}  // namespace lvcam
