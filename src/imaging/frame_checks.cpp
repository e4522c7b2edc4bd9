/*
 * Turns a raw caller block into an ImageRef when its header satisfies a FrameRule, and otherwise
 * into an empty one. The sample width, channel count and emptiness are settled first, then the row
 * length, and last the span of bytes the pixels occupy, measured from the start of the block.
 */
#include "imaging/frame_checks.h"

#include <algorithm>

namespace lv {
namespace {

bool DepthTaken(int bits, FrameRule::Depths depths) {
  switch (depths) {
    case FrameRule::Depths::kEight:
      return bits == 8;
    case FrameRule::Depths::kEightOrSixteen:
      return bits == 8 || bits == 16;
    case FrameRule::Depths::kAnyAsSixteen:
      return true;
  }
  return false;
}

bool ChannelsTaken(int channels, FrameRule::Channels taken) {
  switch (taken) {
    case FrameRule::Channels::kAny:
      return channels != 0;
    case FrameRule::Channels::kGreyOrColour:
      return channels == 1 || channels == 3;
    case FrameRule::Channels::kColour:
      return channels == 3;
  }
  return false;
}

}  // namespace

ImageRef CheckedFrame(void* block, const FrameRule& rule) {
  if (!HasFrameMagic(block)) return {};
  auto* header = static_cast<HdFrameHeader*>(block);
  const uint64_t width = header->width;
  const uint64_t height = header->height;
  const uint64_t channels = header->channels;
  const int bits = header->bitsPerSample;
  if (!DepthTaken(bits, rule.depths) || !ChannelsTaken(header->channels, rule.channels)) return {};
  if ((width == 0 || height == 0) && !rule.emptyTaken) return {};
  // 64-bit arithmetic: the header's own 32-bit formula can overflow for
  // the values a foreign header may hold.
  if (header->lineBytes < width * channels * static_cast<uint64_t>(bits) / 8) return {};

  auto* base = static_cast<uint8_t*>(block);
  uint8_t* pixels = rule.pixels == FrameRule::Pixels::kAtHeaderLength
                        ? base + header->headerLength
                        : DecodeBlockAddress(block, header->data);
  const uintptr_t at = reinterpret_cast<uintptr_t>(pixels);
  const uintptr_t from = reinterpret_cast<uintptr_t>(base);
  // A 32-bit data field is a full address and may lie below the block; this test also keeps the
  // subtraction that follows from wrapping.
  if (at < from + sizeof(HdFrameHeader)) return {};
  const uint64_t start = at - from;

  // Samples of any width but 8 bits count as two bytes: 100 three-channel pixels of 12 bits need
  // 600 bytes here, though the lineBytes test asks for only 450.
  const uint64_t rowBytes = width * channels * (bits == 8 ? 1 : 2);
  uint64_t extent = 0;
  if (height > 0) {
    // With rows lineBytes apart, the last one counts only its pixels, not its padding.
    extent = rule.rows == FrameRule::Rows::kPacked ? height * rowBytes
                                                   : (height - 1) * header->lineBytes + rowBytes;
  }
  uint64_t blockBytes = kFrameBlockBytes;
  if (rule.largerImagesTaken) {
    blockBytes = std::max<uint64_t>(blockBytes, header->headerLength + height * rowBytes);
  }
  // Testing start first keeps blockBytes - start from wrapping.
  if (start > blockBytes || extent + rule.trailingBytes > blockBytes - start) {
    return {};
  }
  return ImageRef{header, pixels};
}

}  // namespace lv
