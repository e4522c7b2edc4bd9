// Flip and mirror.
//
// Rows are exchanged, and mirrored, through a row buffer of the thread
// (grown once, reused for every frame): mirroring copies a row in reverse
// pixel order into it and back, and with both flips the mirrored copy of one
// row goes straight into its partner. Should the buffer be unavailable, the
// work is done in place through a small stack block, more slowly. The vector path
// reverses five 3-byte pixels (or sixteen 1-byte pixels) per byte shuffle.
#include "imaging/flip.h"

#include <immintrin.h>

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

namespace lv {
namespace {

void SwapBytes(uint8_t* a, uint8_t* b, size_t count) {
  uint8_t block[512];
  while (count > 0) {
    const size_t n = std::min(count, sizeof block);
    std::memcpy(block, a, n);
    std::memcpy(a, b, n);
    std::memcpy(b, block, n);
    a += n;
    b += n;
    count -= n;
  }
}

// Pixels [from, width) of `out` from `in` in reverse order.
void MirrorTail(uint8_t* out, const uint8_t* in, int width, size_t pixelBytes, int from) {
  for (int o = from; o < width; ++o) {
    std::memcpy(out + static_cast<size_t>(o) * pixelBytes,
                in + static_cast<size_t>(width - 1 - o) * pixelBytes, pixelBytes);
  }
}

// Output pixels o..o+4 are input pixels width-5-o..width-1-o. The load
// starts one byte before them so that it never reaches past the row end;
// each store writes one byte beyond its five pixels, which the next store
// (or the tail) overwrites.
__attribute__((target("avx2"))) int MirrorThreeAvx2(uint8_t* out, const uint8_t* in, int width) {
  const __m128i reverse = _mm_setr_epi8(13, 14, 15, 10, 11, 12, 7, 8, 9, 4, 5, 6, 1, 2, 3, -128);
  int o = 0;
  for (; o <= width - 6; o += 5) {
    const __m128i pixels =
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 3 * (width - 5 - o) - 1));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 3 * o), _mm_shuffle_epi8(pixels, reverse));
  }
  return o;
}

__attribute__((target("avx2"))) int MirrorOneAvx2(uint8_t* out, const uint8_t* in, int width) {
  const __m128i reverse = _mm_setr_epi8(15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0);
  int o = 0;
  for (; o <= width - 16; o += 16) {
    const __m128i pixels = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + width - 16 - o));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + o), _mm_shuffle_epi8(pixels, reverse));
  }
  return o;
}

// `out` = `in` with its pixels in reverse order; the rows do not overlap.
void MirrorCopy(uint8_t* out, const uint8_t* in, int width, size_t pixelBytes, SimdLevel level) {
  int done = 0;
  if (level >= SimdLevel::kAvx2) {
    if (pixelBytes == 3) done = MirrorThreeAvx2(out, in, width);
    if (pixelBytes == 1) done = MirrorOneAvx2(out, in, width);
  }
  MirrorTail(out, in, width, pixelBytes, done);
}

// Mirrors a row in place without a buffer, pixel by pixel.
void MirrorInPlace(uint8_t* row, int width, size_t pixelBytes) {
  uint8_t* left = row;
  uint8_t* right = row + static_cast<size_t>(width - 1) * pixelBytes;
  for (int i = 0; i < width / 2; ++i, left += pixelBytes, right -= pixelBytes) {
    for (size_t k = 0; k < pixelBytes; ++k) std::swap(left[k], right[k]);
  }
}

uint8_t* ThreadRowBuffer(size_t bytes) {
  // Per thread, not per library object: scratch that holds nothing past a
  // call, kept so that a flip per frame does not allocate.
  thread_local std::vector<uint8_t> buffer;
  try {
    if (buffer.size() < bytes) buffer.resize(bytes);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
  return buffer.data();
}

}  // namespace

void FlipImage(const ImageRef& image, int mode) {
  FlipImage(image, mode, BestSimdLevel());
}

void FlipImage(const ImageRef& image, int mode, SimdLevel level) {
  if (!image) return;
  level = SupportedSimdLevel(level);
  const bool reverseRows = (mode & 2) == 0;
  const bool mirror = (mode & 1) != 0 && image.PixelBytes() > 0 && image.Width() > 1;
  const int height = image.Height();
  const int width = image.Width();
  const size_t pixelBytes = static_cast<size_t>(image.PixelBytes());
  const size_t rowBytes = static_cast<size_t>(width) * pixelBytes;
  const size_t lineBytes = static_cast<size_t>(image.LineBytes());
  uint8_t* spare =
      (mirror || reverseRows) ? ThreadRowBuffer(std::max(rowBytes, lineBytes)) : nullptr;

  if (reverseRows) {
    for (int r = 0; r < height / 2; ++r) {
      uint8_t* top = image.Row(r);
      uint8_t* bottom = image.Row(height - 1 - r);
      if (!mirror) {
        if (spare != nullptr) {
          std::memcpy(spare, top, lineBytes);
          std::memcpy(top, bottom, lineBytes);
          std::memcpy(bottom, spare, lineBytes);
        } else {
          SwapBytes(top, bottom, lineBytes);
        }
      } else if (spare != nullptr) {
        MirrorCopy(spare, top, width, pixelBytes, level);
        MirrorCopy(top, bottom, width, pixelBytes, level);
        std::memcpy(bottom, spare, rowBytes);
      } else {
        SwapBytes(top, bottom, rowBytes);
        MirrorInPlace(top, width, pixelBytes);
        MirrorInPlace(bottom, width, pixelBytes);
      }
    }
  }
  if (!mirror) return;
  // Rows still to be mirrored in place: the middle row of an odd height, or
  // every row when the row order is kept.
  const int first = reverseRows ? height / 2 : 0;
  const int end = reverseRows ? (height % 2 == 1 ? first + 1 : first) : height;
  for (int r = first; r < end; ++r) {
    uint8_t* row = image.Row(r);
    if (spare != nullptr) {
      MirrorCopy(spare, row, width, pixelBytes, level);
      std::memcpy(row, spare, rowBytes);
    } else {
      MirrorInPlace(row, width, pixelBytes);
    }
  }
}

}  // namespace lv
