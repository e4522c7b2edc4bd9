// The two software tone curves of the decode: a gamma curve and a linear
// stretch, each a 256-entry byte lookup table.
#pragma once

#include <cstdint>

namespace lv {

// entry i = i^p / s with p = 100 / gamma and s = (length-1)^p / (length-1),
// truncated toward zero: the curve (length-1) * (i/(length-1))^(100/gamma).
// Truncation, not rounding, so some gammas end at 254.
void BuildGammaCurve(int gamma, uint8_t* table, int length);

// 0 below low, (i - low) * (length-1) / (high - low) from low to high - 1,
// length - 1 from high on. With high <= low only the outer parts are
// written. Limits outside 0..length are held to that range.
void BuildStretchCurve(int low, int high, uint8_t* table, int length);

}  // namespace lv
