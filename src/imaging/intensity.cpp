// Point and mosaic intensities.
//
// The mosaic walk is a byte walk: it steps two bytes (four for 16-bit
// samples) per cell and, after each cell row, a further width bytes (twice
// that for 16-bit), and takes the lower sites one lineBytes (16-bit: two
// width bytes) further on. For a one-channel image that visits the four
// sites of every cell; for interleaved images it is applied to the bytes as
// they lie. The sums are kept in single precision, as the results are.
#include "imaging/intensity.h"

#include <cstring>
#include <utility>

namespace lv {
namespace {

uint32_t Load16(const uint8_t* p) {
  uint16_t value;
  std::memcpy(&value, p, 2);
  return value;
}

}  // namespace

namespace {

bool InsideImage(int32_t x, int32_t y, const ImageRef& image) {
  return x >= 0 && y >= 0 && x <= image.Width() - 1 && y <= image.Height() - 1;
}

}  // namespace

int32_t PointIntensity(int32_t x, int32_t y, const ImageRef& image) {
  if (!image || !InsideImage(x, y, image)) return HD_E_ARGUMENT;
  if (!HasFrameMagic(image.header)) return HD_E_UNSUPPORTED;
  return SampleIntensity(x, y, image);
}

int32_t SampleIntensity(int32_t x, int32_t y, const ImageRef& image) {
  if (!image || !InsideImage(x, y, image)) return HD_E_ARGUMENT;
  const int bits = image.BitsPerSample();
  const int channels = image.Channels();
  if ((bits != 8 && bits != 16) || (channels != 1 && channels != 3)) return HD_E_ARGUMENT;
  const uint8_t* p = image.Row(y) + static_cast<size_t>(x) * image.PixelBytes();
  const int step = bits / 8;
  auto sample = [&](int k) -> int32_t {
    return step == 1 ? p[k] : static_cast<int32_t>(Load16(p + 2 * k));
  };
  if (channels == 1) return sample(0);
  return (sample(0) + 6 * sample(1) + 3 * sample(2)) / 10;
}

int32_t MosaicIntensity(const ImageRef& image, MosaicMeans* out) {
  if (!image || out == nullptr) return HD_E_ARGUMENT;
  if (image.header->processed != 0) return HD_E_UNSUPPORTED;
  const int bits = image.BitsPerSample();
  if (bits != 8 && bits != 16) return HD_E_ARGUMENT;
  const int width = image.Width();
  const int cellColumns = width / 2;
  const int cellRows = image.Height() / 2;
  // No whole cell: there is nothing to average.
  if (cellColumns == 0 || cellRows == 0) return HD_E_ARGUMENT;

  float q1 = 0, q2 = 0, q3 = 0, q4 = 0;
  const uint8_t* p = image.pixels;
  if (bits == 8) {
    const size_t below = image.LineBytes();
    for (int i = 0; i < cellRows; ++i) {
      for (int j = 0; j < cellColumns; ++j, p += 2) {
        q1 += static_cast<float>(p[0]);
        q2 += static_cast<float>(p[1]);
        q3 += static_cast<float>(p[below]);
        q4 += static_cast<float>(p[below + 1]);
      }
      p += width;
    }
  } else {
    const size_t below = 2 * static_cast<size_t>(width);
    for (int i = 0; i < cellRows; ++i) {
      for (int j = 0; j < cellColumns; ++j, p += 4) {
        q1 += static_cast<float>(Load16(p));
        q2 += static_cast<float>(Load16(p + 2));
        q3 += static_cast<float>(Load16(p + below));
        q4 += static_cast<float>(Load16(p + below + 2));
      }
      p += 2 * static_cast<size_t>(width);
    }
  }
  const float cells = static_cast<float>(cellColumns * cellRows);
  q1 /= cells;
  q2 /= cells;
  q3 /= cells;
  q4 /= cells;
  switch (image.header->bayerPattern) {
    case 2:
      std::swap(q1, q2);
      std::swap(q3, q4);
      break;
    case 3:
      std::swap(q1, q4);
      break;
    case 4: {
      const float old1 = q1, old2 = q2, old3 = q3, old4 = q4;
      q1 = old3;
      q2 = old1;
      q3 = old4;
      q4 = old2;
      break;
    }
    default:
      break;
  }
  out->q1 = q1;
  out->q2 = q2;
  out->q3 = q3;
  out->q4 = q4;
  out->mean = (q1 + q2 + q3 + q4) / 4;
  return HD_OK;
}

}  // namespace lv
