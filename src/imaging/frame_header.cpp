/*
 * Writes and reads the headers that describe images, and allocates images whose pixels live in a
 * block of their own. FillFrameHeader writes the record for both FillBlockHeader and CreateImage,
 * which differ in the base the pixel address is encoded against. A data field must be decoded
 * against that same base, since in 64-bit builds it is only an offset.
 */
#include "imaging/frame_header.h"

#include <cstdlib>
#include <cstring>
#include <new>

namespace lv {

// The division comes last, over the whole image: 3 x 3 pixels of one 12-bit channel give 108 / 8 =
// 13 bytes, whereas three rows of LineBytesFor give 3 * 4 = 12.
size_t ImageRef::PixelDataSize() const {
  return static_cast<size_t>(header->width) * header->height * header->channels *
         header->bitsPerSample / 8;
}

int LineBytesFor(int width, int channels, int bitsPerSample) {
  return width * channels * bitsPerSample / 8;
}

bool HasFrameMagic(const void* block) {
  return block != nullptr && std::memcmp(block, kFrameMagic, sizeof kFrameMagic) == 0;
}

uint32_t EncodeBlockAddress(const void* block, const uint8_t* address) {
  if constexpr (sizeof(void*) == 4) {
    (void)block;
    return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(address));
  } else {
    // The offset is narrowed to 32 bits, so the address must not lie before the block or 4 GiB or
    // more beyond its start.
    return static_cast<uint32_t>(address - static_cast<const uint8_t*>(block));
  }
}

uint8_t* DecodeBlockAddress(const void* block, uint32_t field) {
  if constexpr (sizeof(void*) == 4) {
    (void)block;
    // The field is the address itself in these builds.
    return reinterpret_cast<uint8_t*>(  // NOLINT(performance-no-int-to-ptr)
        static_cast<uintptr_t>(field));
  } else {
    return static_cast<uint8_t*>(const_cast<void*>(block)) + field;
  }
}

void FillFrameHeader(HdFrameHeader* header, int width, int height, int channels, int bitsPerSample,
                     int headerLength, uint32_t data, int resolutionIndex, int processed) {
  std::memcpy(header->magic, kFrameMagic, sizeof kFrameMagic);
  header->width = static_cast<uint16_t>(width);
  header->height = static_cast<uint16_t>(height);
  header->bitsPerSample = static_cast<uint8_t>(bitsPerSample);
  header->channels = static_cast<uint8_t>(channels);
  header->headerLength = static_cast<uint16_t>(headerLength);
  // Only the low 16 bits are kept: 30000 three-channel 8-bit pixels take 90000 bytes but store
  // 24464.
  header->lineBytes = static_cast<uint16_t>(LineBytesFor(width, channels, bitsPerSample));
  header->data = data;
  // dataEnd follows the stored (16-bit) lineBytes, as readers of the block do.
  header->dataEnd = data + static_cast<uint32_t>(height) * header->lineBytes;
  header->resolutionIndex = static_cast<uint8_t>(resolutionIndex);
  header->processed = static_cast<uint8_t>(processed);
}

void FillBlockHeader(void* block, int width, int height, int channels, int bitsPerSample,
                     int headerLength, const uint8_t* data, int resolutionIndex, int processed) {
  FillFrameHeader(static_cast<HdFrameHeader*>(block), width, height, channels, bitsPerSample,
                  headerLength, EncodeBlockAddress(block, data), resolutionIndex, processed);
}

ImageRef BlockImage(void* block) {
  auto* header = static_cast<HdFrameHeader*>(block);
  return ImageRef{header, DecodeBlockAddress(block, header->data)};
}

// Ignores the data field, so a 32-bit block copied elsewhere still yields its own pixels and not
// those at the old address.
ImageRef BlockImageAtHeaderLength(void* block) {
  auto* header = static_cast<HdFrameHeader*>(block);
  return ImageRef{header, static_cast<uint8_t*>(block) + header->headerLength};
}

LibraryImage* CreateImage(int width, int height, int bitsPerSample, int channels, int headerLength,
                          int resolutionIndex) {
  // A negative factor would turn into a huge size_t in the product below.
  if (width < 0 || height < 0 || channels < 0 || bitsPerSample < 0) return nullptr;
  // The braces zero the record, so fields that FillFrameHeader leaves alone, such as bayerPattern,
  // start at 0.
  auto* image = new (std::nothrow) LibraryImage{};
  if (image == nullptr) return nullptr;
  const size_t size = static_cast<size_t>(width) * height * channels * bitsPerSample / 8;
  // One byte at least, so that an empty image still has a pixel block.
  image->pixels = static_cast<uint8_t*>(std::malloc(size > 0 ? size : 1));
  if (image->pixels == nullptr) {
    delete image;
    return nullptr;
  }
  // A library image's pixels are a block of their own: its data field is
  // the pixel address in 32-bit builds and offset 0 in 64-bit builds.
  FillFrameHeader(&image->header, width, height, channels, bitsPerSample, headerLength,
                  EncodeBlockAddress(image->pixels, image->pixels), resolutionIndex, 0);
  return image;
}

// The pixels go first because their address is held in the record; they come from malloc and the
// record from new, so each has its own release.
void DestroyImage(LibraryImage** image) {
  if (image == nullptr || *image == nullptr) return;
  std::free((*image)->pixels);
  delete *image;
  *image = nullptr;
}

void CopyImage(const ImageRef& destination, const ImageRef& source) {
  if (destination.header == nullptr || source.header == nullptr) return;
  destination.header->mean0 = source.header->mean0;
  destination.header->mean1 = source.header->mean1;
  destination.header->mean2 = source.header->mean2;
  destination.header->bayerPattern = source.header->bayerPattern;
  if (destination.pixels != nullptr && source.pixels != nullptr) {
    // The length comes from the source alone, so the destination must have room for it; memmove
    // permits overlapping blocks.
    std::memmove(destination.pixels, source.pixels, source.PixelDataSize());
  }
}

}  // namespace lv
