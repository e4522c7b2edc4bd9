// Comparing pictures in tests.
#pragma once

#include <cstdint>
#include <vector>

namespace lv::test {

// Peak signal-to-noise ratio of two pictures of 8-bit samples in dB: 99 for
// identical ones, 0 when the sizes differ or there is nothing to compare.
double Psnr(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b);

}  // namespace lv::test
