/*
 * Scales samples in place: the entry point checks the shift, counts the samples as one packed run
 * and hands them to the 8-bit or 16-bit loop.
 */
#include "imaging/shift.h"

#include <algorithm>
#include <cstring>

namespace lv {
namespace {

void Shift8(uint8_t* samples, size_t count, int shift) {
  if (shift > 0) {
    for (size_t i = 0; i < count; ++i) {
      // Clamped while still unsigned int, before narrowing: 200 shifted by 1 is 400 and stores
      // 255, where a bare cast would store 144.
      samples[i] = static_cast<uint8_t>(std::min(static_cast<unsigned>(samples[i]) << shift, 255u));
    }
  } else {
    for (size_t i = 0; i < count; ++i) samples[i] = static_cast<uint8_t>(samples[i] >> -shift);
  }
}

void Shift16(uint8_t* bytes, size_t count, int shift) {
  for (size_t i = 0; i < count; ++i) {
    uint16_t sample;
    std::memcpy(&sample, bytes + 2 * i, 2);
    const unsigned value = shift > 0 ? std::min(static_cast<unsigned>(sample) << shift, 65535u)
                                     : static_cast<unsigned>(sample) >> -shift;
    sample = static_cast<uint16_t>(value);
    std::memcpy(bytes + 2 * i, &sample, 2);
  }
}

}  // namespace

int32_t ShiftSamples(const ImageRef& image, int32_t shift) {
  // Tested before the empty image, so a bad shift is an error even then.
  if (shift < -8 || shift > 8) return HD_E_ARGUMENT;
  if (!image || shift == 0) return HD_OK;
  const size_t count =
      static_cast<size_t>(image.Channels()) * image.Width() * static_cast<size_t>(image.Height());
  if (image.BitsPerSample() == 8) {
    Shift8(image.pixels, count, shift);
  } else {
    Shift16(image.pixels, count, shift);
  }
  return HD_OK;
}

}  // namespace lv
