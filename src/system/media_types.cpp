/*
 * Turns frame parameters into video types and compares them. The format table decides labels, bit
 * depth and frame size, and a subtype missing from it is handled as 24-bit uncompressed.
 * MakeVideoType takes its image size from FrameBytes, so the two agree.
 */
#include "system/media_types.h"

namespace lv::system {

using namespace lv::platform;

std::string SubtypeName(const Guid& subtype) {
  if (const Format* f = FormatOfSubtype(subtype)) return f->label;
  if (subtype == kNullGuid) return "any";
  return subtype.ToString();
}

size_t FrameBytes(const Guid& subtype, int width, int height) {
  // Widened before multiplying, so the product is not formed in int.
  const size_t pixels = static_cast<size_t>(width) * static_cast<size_t>(height);
  const Format* f = FormatOfSubtype(subtype);
  return pixels * (f != nullptr ? f->frameBytesPerPixel : 3);
}

MediaType MakeVideoType(const Guid& subtype, int width, int height, int fps) {
  MediaType type;
  type.majorType = kMediaTypeVideo;
  type.subType = subtype;
  type.formatType = kFormatVideoInfo;
  VideoInfoHeader info;
  // In units of 100 ns, rounded down: 30 fps gives 333333. A rate of zero or less gives 0 instead
  // of dividing by zero.
  info.averageTimePerFrame = fps > 0 ? 10000000 / fps : 0;
  info.bitmap.width = width;
  info.bitmap.height = height;
  const Format* f = FormatOfSubtype(subtype);
  info.bitmap.bitCount = f != nullptr ? f->bitCount : 24;
  info.bitmap.compression = f != nullptr ? f->compression : 0;
  info.bitmap.sizeImage = static_cast<uint32_t>(FrameBytes(subtype, width, height));
  type.format = info;
  return type;
}

bool TypeMatches(const MediaType& type, const MediaType& pattern) {
  if (pattern.majorType != kNullGuid && type.majorType != pattern.majorType) return false;
  if (pattern.subType != kNullGuid && type.subType != pattern.subType) return false;
  // A pattern without a format block accepts any size.
  if (pattern.format) {
    if (!type.format) return false;
    if (type.format->bitmap.width != pattern.format->bitmap.width ||
        type.format->bitmap.height != pattern.format->bitmap.height) {
      return false;
    }
  }
  return true;
}

std::string Narrow16(const std::u16string& text) {
  return Narrow(text);
}

}  // namespace lv::system
