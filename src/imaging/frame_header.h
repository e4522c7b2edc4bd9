// Frame headers and images: the fixed record at the start of every frame
// buffer, and the free-standing images the library allocates itself.
//
// Two arrangements of an image occur. A frame buffer is one caller-owned
// block: header at byte 0, pixels at headerLength. A library image is a
// header record of its own with the pixels in a separate block. Both are
// handled through ImageRef, which pairs a header with the address of its
// pixels, so no pixel routine ever has to decode a 32-bit address field.
#pragma once

#include <lumenvista/hdcam.h>

#include <cstddef>
#include <cstdint>
#include <memory>

namespace lv {

inline constexpr char kFrameMagic[4] = {'Q', 'R', 'F', 'M'};

// A header and the pixels it describes.
struct ImageRef {
  HdFrameHeader* header = nullptr;
  uint8_t* pixels = nullptr;

  explicit operator bool() const { return header != nullptr && pixels != nullptr; }
  int Width() const { return header->width; }
  int Height() const { return header->height; }
  int Channels() const { return header->channels; }
  int BitsPerSample() const { return header->bitsPerSample; }
  int LineBytes() const { return header->lineBytes; }
  // Bytes per pixel as the header's integer arithmetic gives it.
  int PixelBytes() const { return header->channels * header->bitsPerSample / 8; }
  // width * height * channels * bits / 8, the size of the pixel data.
  size_t PixelDataSize() const;
  uint8_t* Row(int y) const { return pixels + static_cast<size_t>(y) * header->lineBytes; }
};

// A free-standing image made by CreateImage: the 48-byte header and the
// address of its own pixel block.
struct LibraryImage {
  HdFrameHeader header;
  uint8_t* pixels;
};

inline ImageRef Ref(LibraryImage* image) {
  return image ? ImageRef{&image->header, image->pixels} : ImageRef{};
}

// lineBytes as the header defines it: width * channels * bits / 8,
// truncating, in 32-bit signed arithmetic.
int LineBytesFor(int width, int channels, int bitsPerSample);

bool HasFrameMagic(const void* block);

// The 32-bit value a header's data field holds for a pixel address inside
// the block that starts with `block`: the address itself in 32-bit builds,
// the offset from the block start in 64-bit builds.
uint32_t EncodeBlockAddress(const void* block, const uint8_t* address);
// The pixel address that a frame buffer's data field names.
uint8_t* DecodeBlockAddress(const void* block, uint32_t field);

// Writes magic, geometry, headerLength, lineBytes, data, dataEnd,
// resolutionIndex and processed. Leaves bayerPattern, bytes 25..47 and the
// reserved bytes alone. Note channels before bitsPerSample.
void FillFrameHeader(HdFrameHeader* header, int width, int height, int channels, int bitsPerSample,
                     int headerLength, uint32_t data, int resolutionIndex, int processed);

// FillFrameHeader for a frame buffer whose pixels lie at `data` inside it.
void FillBlockHeader(void* block, int width, int height, int channels, int bitsPerSample,
                     int headerLength, const uint8_t* data, int resolutionIndex, int processed);

// The image of a frame buffer, following its stored data field.
ImageRef BlockImage(void* block);
// The image of a frame buffer with data re-derived from headerLength
// (what decoding, saving and resizing rely on).
ImageRef BlockImageAtHeaderLength(void* block);

// Allocates a header record and a pixel block of width * height * channels
// * bits / 8 bytes. Null when either allocation fails.
LibraryImage* CreateImage(int width, int height, int bitsPerSample, int channels, int headerLength,
                          int resolutionIndex);
// Frees the image and sets the caller's reference to null.
void DestroyImage(LibraryImage** image);

// A library image with one owner, destroyed with it.
struct ImageDeleter {
  void operator()(LibraryImage* image) const { DestroyImage(&image); }
};
using OwnedImage = std::unique_ptr<LibraryImage, ImageDeleter>;

// CreateImage, owned; empty when either allocation fails.
inline OwnedImage MakeImage(int width, int height, int bitsPerSample, int channels,
                            int headerLength, int resolutionIndex) {
  return OwnedImage(
      CreateImage(width, height, bitsPerSample, channels, headerLength, resolutionIndex));
}

inline ImageRef Ref(const OwnedImage& image) {
  return Ref(image.get());
}
// Copies means, bayerPattern and (when the destination has pixels) the
// whole pixel data. Both images have the same shape.
void CopyImage(const ImageRef& destination, const ImageRef& source);

}  // namespace lv
