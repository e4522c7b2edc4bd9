// Samples to pixels: nearest-neighbour chroma upsampling and the camera's
// fixed colour matrix, stored as blue-green-red bytes into bottom-up rows.
//
// The three sample planes of an MCU all use the luma plane's row length (luma
// H * 8). A chroma sample is taken at (row / vertical ratio, column /
// horizontal ratio), the ratios being luma factor over chroma factor in integer
// division. Per pixel, with Y level-shifted and Cb, Cr centred on 0:
//   blue  = clamp((256*Y + 411*Cb -  29*Cr) >> 8)
//   green = clamp((256*Y - 159*Cb - 220*Cr) >> 8)
//   red   = clamp((256*Y +  18*Cb + 367*Cr) >> 8)
// The vector kernels use (256*Y + t) >> 8 == Y + (t >> 8), which holds for
// every integer Y and t, and compute the chroma terms once per chroma sample.
#pragma once

#include <cstddef>
#include <cstdint>

#include "mjpg/simd.h"

namespace lv::mjpg {

struct McuPlanes {
  alignas(16) int16_t luma[256];
  alignas(16) int16_t cb[256];
  alignas(16) int16_t cr[256];
};

enum class McuShape {
  kOther,   // any layout the general store handles
  kGrey,    // one component, 8x8
  kYcc444,  // 8x8, chroma 1x1 ratios
  kYcc422,  // 16x8, chroma halved across
  kYcc420,  // 16x16, chroma halved both ways
};

struct McuLayout {
  int lumaH = 1;
  int lumaV = 1;
  int width = 8;   // luma H * 8: the planes' row length
  int height = 8;  // luma V * 8
  int hRatio[3] = {1, 1, 1};
  int vRatio[3] = {1, 1, 1};
  McuShape shape = McuShape::kOther;
};

// Where one MCU goes: its top-left pixel (x, y), the picture's size and the
// destination rows.
struct McuTarget {
  int x;
  int y;
  int imageWidth;
  int imageHeight;
  uint8_t* destination;
  size_t rowBytes;
};

// Start of MCU row i in the destination (rows are stored bottom-up).
inline uint8_t* RowAddress(const McuTarget& t, int i) {
  return t.destination + static_cast<size_t>(t.imageHeight - 1 - (t.y + i)) * t.rowBytes +
         static_cast<size_t>(t.x) * 3;
}

// MCU rows that lie inside the picture.
inline int RowsInside(const McuTarget& t, int mcuHeight) {
  return t.imageHeight - t.y < mcuHeight ? t.imageHeight - t.y : mcuHeight;
}

// The literal store: every pixel of the MCU inside the picture, by the
// formulas above, with the ratio divisions.
void StoreMcuReference(const McuPlanes& planes, const McuLayout& layout, const McuTarget& target);

// Stores of one whole-width MCU of a given shape (rows past the picture's
// bottom are left out); each gives the bytes of StoreMcuReference.
using StoreMcuFunction = void (*)(const McuPlanes& planes, const McuTarget& target);

struct ColourKernels {
  StoreMcuFunction grey;
  StoreMcuFunction ycc444;
  StoreMcuFunction ycc422;
  StoreMcuFunction ycc420;
};

// The kernels of a vector level (kSse2, kSse41, kAvx2 or kAvx512).
const ColourKernels* ColourKernelsFor(SimdLevel level);

// The AVX2 kernels (colour_avx2.cpp); they need a processor with AVX2.
extern const ColourKernels kAvx2ColourKernels;
// The AVX2 stores of the shapes without horizontally shared chroma, which
// the AVX-512 kernels keep: their rows are too short to fill its registers.
void GreyAvx2(const McuPlanes& planes, const McuTarget& target);
void Ycc444Avx2(const McuPlanes& planes, const McuTarget& target);
// The AVX-512 kernels (colour_avx512.cpp); they need AVX-512 F and BW.
extern const ColourKernels kAvx512ColourKernels;

}  // namespace lv::mjpg
