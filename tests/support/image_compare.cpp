/*
 * Turns the mean squared difference of two sample arrays into decibels, against a peak of 255.
 */
#include "support/image_compare.h"

#include <cmath>

namespace lv::test {

double Psnr(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
  if (a.size() != b.size() || a.empty()) return 0.0;
  double sum = 0.0;
  for (size_t i = 0; i < a.size(); ++i) {
    const double d = static_cast<double>(a[i]) - b[i];
    sum += d * d;
  }
  // A zero sum would make the division below divide by zero.
  if (sum == 0.0) return 99.0;
  return 10.0 * std::log10(255.0 * 255.0 / (sum / static_cast<double>(a.size())));
}

}  // namespace lv::test
