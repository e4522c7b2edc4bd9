#include "imaging/frame_checks.h"

namespace lv {

ImageRef CheckedBlockImage(void* block) {
  if (block == nullptr) return {};
  const ImageRef image = BlockImage(block);
  const HdFrameHeader& h = *image.header;
  if (h.bitsPerSample != 8 && h.bitsPerSample != 16) return {};
  if (h.channels == 0) return {};
  const int lineBytes = LineBytesFor(h.width, h.channels, h.bitsPerSample);
  if (lineBytes > 0xFFFF || lineBytes != h.lineBytes) return {};
  const uintptr_t headerStart = reinterpret_cast<uintptr_t>(block);
  const uintptr_t headerEnd = headerStart + sizeof(HdFrameHeader);
  const uintptr_t pixelStart = reinterpret_cast<uintptr_t>(image.pixels);
  const uintptr_t pixelEnd = pixelStart + image.PixelDataSize();
  if (pixelEnd > pixelStart && pixelStart < headerEnd && pixelEnd > headerStart) return {};
  return image;
}

}  // namespace lv
