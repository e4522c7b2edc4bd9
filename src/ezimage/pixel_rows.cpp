#include "ezimage/pixel_rows.h"

#include <cstddef>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define LV_ROWS_X86 1
#endif

namespace lv::rows {

void SwapRedBlue8Scalar(const uint8_t* source, uint8_t* target, int pixels) {
  for (int x = 0; x < pixels; ++x, source += 3, target += 3) {
    const uint8_t blue = source[0];
    target[1] = source[1];
    target[0] = source[2];
    target[2] = blue;
  }
}

void SwapRedBlue16Scalar(const uint8_t* source, uint8_t* target, int pixels) {
  for (int x = 0; x < pixels; ++x, source += 6, target += 6) {
    const uint8_t blueLow = source[0];
    const uint8_t blueHigh = source[1];
    target[2] = source[2];
    target[3] = source[3];
    target[0] = source[4];
    target[1] = source[5];
    target[4] = blueLow;
    target[5] = blueHigh;
  }
}

void HighBytes(const uint8_t* source, uint8_t* target, int samples) {
  for (int i = 0; i < samples; ++i) target[i] = source[2 * i + 1];
}

void HighBytesSwapRedBlue(const uint8_t* source, uint8_t* target, int pixels) {
  for (int x = 0; x < pixels; ++x, source += 6, target += 3) {
    target[0] = source[5];
    target[1] = source[3];
    target[2] = source[1];
  }
}

#if LV_ROWS_X86

bool HaveSsse3() {
  static const bool have = __builtin_cpu_supports("ssse3");
  return have;
}

// Each step loads 16 bytes, swaps the whole pixels among them and stores 16
// bytes; the bytes past the last whole pixel are garbage that the next step
// (or the scalar tail) overwrites, so a step needs 16 bytes on both sides.
// Rows arrive from the frame in memory order reversed, which the hardware
// prefetcher follows poorly; asking for the source a little ahead keeps the
// loop from waiting on memory. (A prefetch never faults, even past the row.)
constexpr uintptr_t kPrefetchAhead = 512;

// The address is formed as a number, since it may lie past the row.
__attribute__((target("ssse3"))) inline void PrefetchAhead(const uint8_t* source, size_t at) {
  const uintptr_t address = reinterpret_cast<uintptr_t>(source) + at + kPrefetchAhead;
  _mm_prefetch(reinterpret_cast<const char*>(address),  // NOLINT(performance-no-int-to-ptr)
               _MM_HINT_T0);
}
// Four steps per turn, so that four loads are in flight at once.
__attribute__((target("ssse3"))) void SwapRedBlue8Ssse3(const uint8_t* source, uint8_t* target,
                                                        int pixels) {
  const __m128i order = _mm_setr_epi8(2, 1, 0, 5, 4, 3, 8, 7, 6, 11, 10, 9, 14, 13, 12, 15);
  const size_t bytes = static_cast<size_t>(pixels) * 3;
  auto step = [&](size_t at) __attribute__((target("ssse3"))) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(source + at));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(target + at), _mm_shuffle_epi8(v, order));
  };
  size_t i = 0;
  for (; i + 45 + 16 <= bytes; i += 60) {
    PrefetchAhead(source, i);
    step(i);
    step(i + 15);
    step(i + 30);
    step(i + 45);
  }
  for (; i + 16 <= bytes; i += 15) step(i);
  SwapRedBlue8Scalar(source + i, target + i, static_cast<int>((bytes - i) / 3));
}

__attribute__((target("ssse3"))) void SwapRedBlue16Ssse3(const uint8_t* source, uint8_t* target,
                                                         int pixels) {
  const __m128i order = _mm_setr_epi8(4, 5, 2, 3, 0, 1, 10, 11, 8, 9, 6, 7, 12, 13, 14, 15);
  const size_t bytes = static_cast<size_t>(pixels) * 6;
  auto step = [&](size_t at) __attribute__((target("ssse3"))) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(source + at));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(target + at), _mm_shuffle_epi8(v, order));
  };
  size_t i = 0;
  for (; i + 36 + 16 <= bytes; i += 48) {
    PrefetchAhead(source, i);
    step(i);
    step(i + 12);
    step(i + 24);
    step(i + 36);
  }
  for (; i + 16 <= bytes; i += 12) step(i);
  SwapRedBlue16Scalar(source + i, target + i, static_cast<int>((bytes - i) / 6));
}

#else

bool HaveSsse3() {
  return false;
}
void SwapRedBlue8Ssse3(const uint8_t* source, uint8_t* target, int pixels) {
  SwapRedBlue8Scalar(source, target, pixels);
}
void SwapRedBlue16Ssse3(const uint8_t* source, uint8_t* target, int pixels) {
  SwapRedBlue16Scalar(source, target, pixels);
}

#endif

namespace {

using RowKernel = void (*)(const uint8_t*, uint8_t*, int);

struct Kernels {
  RowKernel swap8;
  RowKernel swap16;
};

const Kernels& Chosen() {
  static const Kernels kernels = HaveSsse3() ? Kernels{SwapRedBlue8Ssse3, SwapRedBlue16Ssse3}
                                             : Kernels{SwapRedBlue8Scalar, SwapRedBlue16Scalar};
  return kernels;
}

}  // namespace

void SwapRedBlue8(const uint8_t* source, uint8_t* target, int pixels) {
  Chosen().swap8(source, target, pixels);
}

void SwapRedBlue16(const uint8_t* source, uint8_t* target, int pixels) {
  Chosen().swap16(source, target, pixels);
}

}  // namespace lv::rows
