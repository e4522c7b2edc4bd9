// The five image functions that work on caller-owned frame buffers alone,
// without a camera. Every header they are given is checked against the way
// the function walks the block before a pixel is touched, and nothing is
// written when a check fails.
#include <lumenvista/hdcam.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "imaging/channel_means.h"
#include "imaging/frame_checks.h"
#include "imaging/frame_header.h"
#include "imaging/intensity.h"
#include "imaging/resize.h"
#include "imaging/shift.h"

namespace {

// How each function walks the block, as its algorithm reads the header.
// The means and the shift take every sample width but 8 bits as 16-bit
// samples and step through the pixels without looking at lineBytes; the
// point intensity steps rows by lineBytes; the resize and the region
// intensity read packed rows of 8- or 16-bit samples.
using lv::FrameRule;
constexpr FrameRule kResizeSource{.largerImagesTaken = true};
constexpr FrameRule kSampleWalk{.pixels = FrameRule::Pixels::kAtDataField,
                                .depths = FrameRule::Depths::kAnyAsSixteen,
                                .emptyTaken = true,
                                .largerImagesTaken = true};
constexpr FrameRule kOnePixel{.pixels = FrameRule::Pixels::kAtDataField,
                              .rows = FrameRule::Rows::kLineBytesApart,
                              .channels = FrameRule::Channels::kGreyOrColour,
                              .largerImagesTaken = true};
constexpr FrameRule kRegionCopy{.pixels = FrameRule::Pixels::kAtDataField,
                                .largerImagesTaken = true};

HdFrameHeader ReadHeader(const void* block) {
  HdFrameHeader header;
  std::memcpy(&header, block, sizeof header);
  return header;
}

bool Overlap(const void* a, size_t aSize, const void* b, size_t bSize) {
  const uintptr_t aStart = reinterpret_cast<uintptr_t>(a);
  const uintptr_t bStart = reinterpret_cast<uintptr_t>(b);
  return aStart < bStart + bSize && bStart < aStart + aSize;
}

int32_t ResizeImage(void* source, void* destination, int32_t width, int32_t height) {
  if (source == nullptr || destination == nullptr) return HD_E_ARGUMENT;
  if (width <= 0 || height <= 0 || width > 0xFFFF || height > 0xFFFF) return HD_E_ARGUMENT;
  if (!lv::CheckedFrame(source, kResizeSource)) return HD_E_ARGUMENT;
  HdFrameHeader from = ReadHeader(source);
  const int bits = from.bitsPerSample;
  const int channels = from.channels;
  // The destination header must be able to describe its rows.
  if (lv::LineBytesFor(width, channels, bits) > 0xFFFF) return HD_E_ARGUMENT;
  const size_t sampleBytes = static_cast<size_t>(bits / 8);
  const size_t sourceSize =
      from.headerLength + static_cast<size_t>(from.width) * from.height * channels * sampleBytes;
  const size_t destinationSize =
      from.headerLength + static_cast<size_t>(width) * height * channels * sampleBytes;
  // Writing the destination would change the pixels still to be read.
  if (Overlap(source, sourceSize, destination, destinationSize)) return HD_E_ARGUMENT;

  auto* sourceBlock = static_cast<uint8_t*>(source);
  auto* destinationBlock = static_cast<uint8_t*>(destination);
  uint8_t* sourcePixels = sourceBlock + from.headerLength;
  uint8_t* destinationPixels = destinationBlock + from.headerLength;
  from.data = lv::EncodeBlockAddress(source, sourcePixels);
  std::memcpy(sourceBlock + offsetof(HdFrameHeader, data), &from.data, sizeof from.data);
  lv::FillBlockHeader(destination, width, height, channels, bits, from.headerLength,
                      destinationPixels, from.resolutionIndex, from.processed);
  lv::ResizeBilinear(lv::ImageRef{&from, sourcePixels},
                     lv::ImageRef{static_cast<HdFrameHeader*>(destination), destinationPixels});
  return HD_OK;
}

int32_t CalcAverage(void* buffer) {
  if (buffer == nullptr) return HD_E_ARGUMENT;
  if (!lv::HasFrameMagic(buffer)) return HD_E_UNSUPPORTED;
  const lv::ImageRef image = lv::CheckedFrame(buffer, kSampleWalk);
  if (!image) return HD_E_ARGUMENT;
  lv::ComputeChannelMeans(image);
  return HD_OK;
}

int32_t ShiftOperation(void* buffer, int32_t shift) {
  if (buffer == nullptr) return HD_E_ARGUMENT;
  if (!lv::HasFrameMagic(buffer)) return HD_E_UNSUPPORTED;
  const lv::ImageRef image = lv::CheckedFrame(buffer, kSampleWalk);
  if (!image) return HD_E_ARGUMENT;
  return lv::ShiftSamples(image, shift);
}

int32_t GetPointIntensity(int32_t x, int32_t y, void* buffer) {
  if (buffer == nullptr) return HD_E_ARGUMENT;
  const HdFrameHeader header = ReadHeader(buffer);
  if (x < 0 || y < 0 || x > header.width - 1 || y > header.height - 1) return HD_E_ARGUMENT;
  if (!lv::HasFrameMagic(buffer)) return HD_E_UNSUPPORTED;
  const lv::ImageRef image = lv::CheckedFrame(buffer, kOnePixel);
  if (!image) return HD_E_ARGUMENT;
  return lv::PointIntensity(x, y, image);
}

int32_t GetImageIntensity(void* buffer, int32_t x, int32_t y, int32_t width, int32_t height,
                          float* mean, float* q1, float* q2, float* q3, float* q4) {
  if (buffer == nullptr) return HD_E_ARGUMENT;
  if (!lv::HasFrameMagic(buffer)) return HD_E_UNSUPPORTED;
  const HdFrameHeader header = ReadHeader(buffer);
  if (header.processed != 0) return HD_E_UNSUPPORTED;
  if (mean == nullptr || q1 == nullptr || q2 == nullptr || q3 == nullptr || q4 == nullptr) {
    return HD_E_ARGUMENT;
  }
  // Corner down to even, size down to a multiple of four, both toward minus
  // infinity.
  const int64_t x0 = x & ~int32_t{1};
  const int64_t y0 = y & ~int32_t{1};
  int64_t w0 = width & ~int32_t{3};
  int64_t h0 = height & ~int32_t{3};
  if (x0 < 0 || y0 < 0 || x0 > header.width || y0 > header.height || w0 < 1 || h0 < 1) {
    return HD_E_ARGUMENT;
  }
  if (x0 + w0 > header.width) w0 = header.width - x0;
  if (y0 + h0 > header.height) h0 = header.height - y0;
  if (w0 == 0 || h0 == 0) return HD_E_ARGUMENT;
  const lv::ImageRef frame = lv::CheckedFrame(buffer, kRegionCopy);
  if (!frame) return HD_E_ARGUMENT;

  // The region is copied straight into an image of its own size: the same
  // pixels and header as copying the whole frame, packed, into an image of
  // its own and cropping the copy, without copying the rest of the frame.
  lv::LibraryImage* region =
      lv::CreateImage(static_cast<int>(w0), static_cast<int>(h0), header.bitsPerSample,
                      header.channels, sizeof(HdFrameHeader), header.resolutionIndex);
  if (region == nullptr) return HD_E_UNSUPPORTED;
  const lv::ImageRef copy = lv::Ref(region);
  copy.header->bayerPattern = header.bayerPattern;
  copy.header->mean0 = header.mean0;
  copy.header->mean1 = header.mean1;
  copy.header->mean2 = header.mean2;
  const size_t pixelBytes = static_cast<size_t>(frame.PixelBytes());
  const size_t frameRowBytes = static_cast<size_t>(header.width) * pixelBytes;
  const size_t rowBytes = static_cast<size_t>(w0) * pixelBytes;
  for (int64_t i = 0; i < h0; ++i) {
    std::memcpy(copy.pixels + static_cast<size_t>(i) * rowBytes,
                frame.pixels + static_cast<size_t>(y0 + i) * frameRowBytes +
                    static_cast<size_t>(x0) * pixelBytes,
                rowBytes);
  }
  lv::MosaicMeans means;
  const int32_t result = lv::MosaicIntensity(copy, &means);
  lv::DestroyImage(&region);
  if (result == HD_OK) {
    *mean = means.mean;
    *q1 = means.q1;
    *q2 = means.q2;
    *q3 = means.q3;
    *q4 = means.q4;
  }
  return result;
}

}  // namespace

extern "C" {

HD_API int32_t HD_CALL HdResizeImage(void* source, void* destination, int32_t width,
                                     int32_t height) {
  try {
    return ResizeImage(source, destination, width, height);
  } catch (...) {
    return HD_E_ARGUMENT;
  }
}

HD_API int32_t HD_CALL HdCalcAverage(void* buffer) {
  try {
    return CalcAverage(buffer);
  } catch (...) {
    return HD_E_ARGUMENT;
  }
}

HD_API int32_t HD_CALL HdShiftOperation(void* buffer, int32_t shift) {
  try {
    return ShiftOperation(buffer, shift);
  } catch (...) {
    return HD_E_ARGUMENT;
  }
}

HD_API int32_t HD_CALL HdGetPointIntensity(int32_t x, int32_t y, void* buffer) {
  try {
    return GetPointIntensity(x, y, buffer);
  } catch (...) {
    return HD_E_ARGUMENT;
  }
}

HD_API int32_t HD_CALL HdGetImageIntensity(void* buffer, int32_t x, int32_t y, int32_t width,
                                           int32_t height, float* mean, float* q1, float* q2,
                                           float* q3, float* q4) {
  try {
    return GetImageIntensity(buffer, x, y, width, height, mean, q1, q2, q3, q4);
  } catch (...) {
    return HD_E_ARGUMENT;
  }
}

}  // extern "C"
