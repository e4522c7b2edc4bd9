// Row conversions of the image writers: one pass from a memory row to the
// row a file format wants. Every kernel has a plain scalar form; the wider
// forms give exactly the same bytes and are chosen once, at first use, by
// what the processor offers.
#pragma once

#include <cstdint>

namespace lv::rows {

// Three 8-bit samples per pixel: blue, green, red in, red, green, blue out.
void SwapRedBlue8(const uint8_t* source, uint8_t* target, int pixels);
// Three 16-bit samples per pixel: the samples reversed, each sample's two
// bytes kept in their order.
void SwapRedBlue16(const uint8_t* source, uint8_t* target, int pixels);
// The high byte of each little-endian 16-bit sample, order kept.
void HighBytes(const uint8_t* source, uint8_t* target, int samples);
// The high bytes of three-sample pixels, red, green, blue from blue, green, red.
void HighBytesSwapRedBlue(const uint8_t* source, uint8_t* target, int pixels);

// The individual forms, for the tests that hold them against each other.
void SwapRedBlue8Scalar(const uint8_t* source, uint8_t* target, int pixels);
void SwapRedBlue16Scalar(const uint8_t* source, uint8_t* target, int pixels);
bool HaveSsse3();
// Only to be called when HaveSsse3().
void SwapRedBlue8Ssse3(const uint8_t* source, uint8_t* target, int pixels);
void SwapRedBlue16Ssse3(const uint8_t* source, uint8_t* target, int pixels);

}  // namespace lv::rows
