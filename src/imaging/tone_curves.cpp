/*
 * Fills the caller's byte tables, one by a power law and one by a linear ramp.
 */
#include "imaging/tone_curves.h"

#include <algorithm>
#include <cmath>

namespace lv {

void BuildGammaCurve(int gamma, uint8_t* table, int length) {
  if (gamma == 0 || length <= 1) return;
  const double p = 100.0 / gamma;
  // Scales the curve's top to length - 1: with gamma 50 and length 256, p is 2, s is 255 and entry
  // 128 becomes 64.
  const double s = std::pow(static_cast<double>(length - 1), p) / (length - 1);
  for (int i = 0; i < length; ++i) {
    const double v = std::pow(static_cast<double>(i), p) / s;
    table[i] = static_cast<uint8_t>(static_cast<int>(v));
  }
}

void BuildStretchCurve(int low, int high, uint8_t* table, int length) {
  if (length <= 0) return;
  const int lo = std::clamp(low, 0, length);
  const int hi = std::clamp(high, 0, length);
  for (int i = 0; i < lo; ++i) table[i] = 0;
  // Runs only when high exceeds low, so the divisor is positive.
  for (int i = lo; i < hi; ++i) {
    table[i] = static_cast<uint8_t>((i - low) * (length - 1) / (high - low));
  }
  for (int i = hi; i < length; ++i) table[i] = static_cast<uint8_t>(length - 1);
}

}  // namespace lv
