// Checks on the header of a frame buffer handed in by the application.
//
// No function of the library is told how large a caller's block is. Every
// one of them takes a frame buffer to be a block of kFrameBlockBytes, the
// size the library asks applications to allocate for any frame buffer, and
// follows a header only as far as that block reaches. A header that would
// lead an operation past it, or that contradicts itself, is refused before
// a byte of the block is touched. One check serves every operation; each
// states how it walks the block in a FrameRule.
#pragma once

#include <cstddef>
#include <cstdint>

#include "imaging/frame_header.h"

namespace lv {

// What HdRecvMemSize reports: a 512-byte header, the pixels of a full-size
// 1920 x 1080 colour frame and the statistics block of its decoded image.
inline constexpr size_t kFrameBlockBytes =
    512 + size_t{1920} * 1080 * 3 + sizeof(HdFrameStatistics);

// How an operation walks the pixels of a frame buffer.
struct FrameRule {
  // Where it finds the first pixel: at headerLength (the operations that
  // re-derive the data field from it) or where the data field points.
  enum class Pixels { kAtHeaderLength, kAtDataField } pixels = Pixels::kAtHeaderLength;
  // Rows one after another, or lineBytes apart.
  enum class Rows { kPacked, kLineBytesApart } rows = Rows::kPacked;
  // Sample widths it takes: 8 bits only, 8 or 16 bits, or any (samples of
  // any width but 8 bits are then read as 16-bit words).
  enum class Depths { kEight, kEightOrSixteen, kAnyAsSixteen } depths = Depths::kEightOrSixteen;
  // Channel counts it takes: any but none, 1 or 3, or 3.
  enum class Channels { kAny, kGreyOrColour, kColour } channels = Channels::kAny;
  // Whether a header of no width or no height is taken (the operation then
  // has nothing to do).
  bool emptyTaken = false;
  // Bytes the operation puts behind the pixels.
  size_t trailingBytes = 0;
  // Whether the operation takes images larger than a camera frame, as
  // HdResizeImage makes them: such an image's block is taken to hold its
  // header and its packed rows, no more.
  bool largerImagesTaken = false;
};

// \brief The image of a caller's frame buffer as `rule` walks it, or an
// empty ImageRef when the block does not start with the magic, the header
// is not one the operation takes (sample width, channels, no pixels), its
// rows are shorter than their pixels (lineBytes below width * channels *
// bits / 8, which a row over 16 bits of bytes always is), the pixels would
// begin inside the 48 fixed header bytes, or pixels and trailing bytes would
// reach past kFrameBlockBytes (or, where larger images are taken, past the
// end of the packed image the header describes, when that is further).
ImageRef CheckedFrame(void* block, const FrameRule& rule);

}  // namespace lv
