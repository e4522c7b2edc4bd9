/*
 * Builds, names, sizes and compares video media types around four camera subtypes: YUY2, UYVY,
 * RGB24 and MJPG. MakeVideoType fills a whole type and takes its image size from FrameBytes, and
 * TypeMatches later tests such a type against a looser pattern. All functions are stateless, so
 * they can be called from any thread.
 */
#include "system/media_types.h"

namespace lv::system {

using namespace lv::platform;

namespace {

// The first character lands in the lowest byte: 'Y','U','Y','2' gives 0x32595559. Casting through
// uint8_t keeps a negative char from spreading its sign over the higher bytes.
constexpr uint32_t FourCc(char a, char b, char c, char d) {
  return static_cast<uint32_t>(static_cast<uint8_t>(a)) |
         static_cast<uint32_t>(static_cast<uint8_t>(b)) << 8 |
         static_cast<uint32_t>(static_cast<uint8_t>(c)) << 16 |
         static_cast<uint32_t>(static_cast<uint8_t>(d)) << 24;
}

}  // namespace

std::string SubtypeName(const Guid& subtype) {
  if (subtype == kSubtypeYuy2) return "YUY2";
  if (subtype == kSubtypeUyvy) return "UYVY";
  if (subtype == kSubtypeRgb24) return "RGB24";
  if (subtype == kSubtypeMjpg) return "MJPG";
  if (subtype == kNullGuid) return "any";
  return subtype.ToString();
}

std::optional<Guid> SubtypeFromName(std::string_view name) {
  if (name == "yuy2") return kSubtypeYuy2;
  if (name == "uyvy") return kSubtypeUyvy;
  if (name == "rgb24") return kSubtypeRgb24;
  if (name == "mjpg") return kSubtypeMjpg;
  return std::nullopt;
}

bool IsCameraSubtype(const Guid& subtype) {
  return subtype == kSubtypeYuy2 || subtype == kSubtypeUyvy || subtype == kSubtypeRgb24 ||
         subtype == kSubtypeMjpg;
}

// Widening before the product avoids int overflow. At 640x480 YUY2 takes 614400 bytes, and RGB24,
// MJPG or an unknown subtype 921600.
size_t FrameBytes(const Guid& subtype, int width, int height) {
  const size_t pixels = static_cast<size_t>(width) * static_cast<size_t>(height);
  if (subtype == kSubtypeYuy2 || subtype == kSubtypeUyvy) return pixels * 2;
  return pixels * 3;
}

MediaType MakeVideoType(const Guid& subtype, int width, int height, int fps) {
  MediaType type;
  type.majorType = kMediaTypeVideo;
  type.subType = subtype;
  type.formatType = kFormatVideoInfo;
  VideoInfoHeader info;
  // Counted in 100 ns units and truncated: 30 fps gives 333333. A zero or negative rate gives 0
  // instead of a division by zero.
  info.averageTimePerFrame = fps > 0 ? 10000000 / fps : 0;
  info.bitmap.width = width;
  info.bitmap.height = height;
  if (subtype == kSubtypeYuy2) {
    info.bitmap.bitCount = 16;
    info.bitmap.compression = FourCc('Y', 'U', 'Y', '2');
  } else if (subtype == kSubtypeUyvy) {
    info.bitmap.bitCount = 16;
    info.bitmap.compression = FourCc('U', 'Y', 'V', 'Y');
  } else if (subtype == kSubtypeMjpg) {
    info.bitmap.bitCount = 24;
    info.bitmap.compression = FourCc('M', 'J', 'P', 'G');
  } else {
    info.bitmap.bitCount = 24;
    info.bitmap.compression = 0;
  }
  info.bitmap.sizeImage = static_cast<uint32_t>(FrameBytes(subtype, width, height));
  type.format = info;
  return type;
}

bool TypeMatches(const MediaType& type, const MediaType& pattern) {
  if (pattern.majorType != kNullGuid && type.majorType != pattern.majorType) return false;
  if (pattern.subType != kNullGuid && type.subType != pattern.subType) return false;
  // Only width and height are compared, so types that differ in frame rate alone still match.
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
