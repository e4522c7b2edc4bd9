// The camera's four stream formats and every spelling of each that the
// library meets: the video world's subtype identifier, the four character
// code the extension reports, the V4L2 pixel format uvcvideo streams in,
// the names settings and files give it, and what a bitmap header says of
// it. Every layer that turns one spelling into another looks it up here,
// so a format is added or corrected in one row.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/guid.h"

namespace lv::platform {

inline constexpr Guid kSubtypeYuy2 =
    MakeGuid(0x32595559, 0x0000, 0x0010, 0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71);
inline constexpr Guid kSubtypeUyvy =
    MakeGuid(0x59565955, 0x0000, 0x0010, 0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71);
inline constexpr Guid kSubtypeMjpg =
    MakeGuid(0x47504A4D, 0x0000, 0x0010, 0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71);
inline constexpr Guid kSubtypeRgb24 =
    MakeGuid(0xE436EB7D, 0x524F, 0x11CE, 0x9F, 0x53, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70);

// The first character in the lowest byte, as V4L2 and the extension have it.
constexpr uint32_t FourCc(char a, char b, char c, char d) {
  return static_cast<uint32_t>(static_cast<uint8_t>(a)) |
         static_cast<uint32_t>(static_cast<uint8_t>(b)) << 8 |
         static_cast<uint32_t>(static_cast<uint8_t>(c)) << 16 |
         static_cast<uint32_t>(static_cast<uint8_t>(d)) << 24;
}

enum class FormatId { kYuy2, kUyvy, kRgb24, kMjpg };

struct Format {
  FormatId id;
  Guid subtype;
  // The extension's LV_FOURCC_*. RGB24's subtype carries no code of its
  // own; the extension calls it BGR3 after the order of its samples.
  uint32_t fourcc;
  // V4L2_PIX_FMT_*: the UVC RGB24 format is B, G, R per pixel with the
  // bottom row first, which uvcvideo passes on as BGR24.
  uint32_t v4l2PixelFormat;
  const char* name;   // "yuy2": the simulated camera's and LUMENVISTA_LINUX's
  const char* label;  // "YUY2": the event log's and the reports'
  // Frame files the simulated camera replays in this format.
  std::array<const char*, 2> fileExtensions;
  // The bitmap header of a video type: bits a pixel, and the compression
  // (0: uncompressed RGB).
  uint16_t bitCount;
  uint32_t compression;
  // Bytes of one pixel in a frame; for MJPG the most a frame may take.
  uint32_t frameBytesPerPixel;
};

// In the order the simulated camera offers them and messages list them.
inline constexpr std::array<Format, 4> kFormats{{
    {FormatId::kYuy2,
     kSubtypeYuy2,
     FourCc('Y', 'U', 'Y', '2'),
     FourCc('Y', 'U', 'Y', 'V'),
     "yuy2",
     "YUY2",
     {".yuy2", nullptr},
     16,
     FourCc('Y', 'U', 'Y', '2'),
     2},
    {FormatId::kUyvy,
     kSubtypeUyvy,
     FourCc('U', 'Y', 'V', 'Y'),
     FourCc('U', 'Y', 'V', 'Y'),
     "uyvy",
     "UYVY",
     {".uyvy", nullptr},
     16,
     FourCc('U', 'Y', 'V', 'Y'),
     2},
    {FormatId::kRgb24,
     kSubtypeRgb24,
     FourCc('B', 'G', 'R', '3'),
     FourCc('B', 'G', 'R', '3'),
     "rgb24",
     "RGB24",
     {".rgb24", nullptr},
     24,
     0,
     3},
    {FormatId::kMjpg,
     kSubtypeMjpg,
     FourCc('M', 'J', 'P', 'G'),
     FourCc('M', 'J', 'P', 'G'),
     "mjpg",
     "MJPG",
     {".jpg", ".jpeg"},
     24,
     FourCc('M', 'J', 'P', 'G'),
     3},
}};

// The rows stand in the order of their ids.
constexpr const Format& FormatById(FormatId id) {
  return kFormats[static_cast<size_t>(id)];
}
static_assert(FormatById(FormatId::kYuy2).id == FormatId::kYuy2 &&
              FormatById(FormatId::kUyvy).id == FormatId::kUyvy &&
              FormatById(FormatId::kRgb24).id == FormatId::kRgb24 &&
              FormatById(FormatId::kMjpg).id == FormatId::kMjpg);

// Subtypes named by a four character code carry it in their first field,
// with this tail.
inline constexpr Guid kFourccSubtypeBase =
    MakeGuid(0, 0x0000, 0x0010, 0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71);

// The row of a spelling; null for a format the camera does not stream.
// All inline: the device models and the USB rig link no layer's objects,
// and the grab asks for every frame.
inline const Format* FormatOfSubtype(const Guid& subtype) {
  for (const Format& f : kFormats) {
    if (f.subtype == subtype) return &f;
  }
  return nullptr;
}

inline const Format* FormatOfFourcc(uint32_t fourcc) {
  for (const Format& f : kFormats) {
    if (f.fourcc == fourcc) return &f;
  }
  return nullptr;
}

inline const Format* FormatOfPixelFormat(uint32_t v4l2PixelFormat) {
  for (const Format& f : kFormats) {
    if (f.v4l2PixelFormat == v4l2PixelFormat) return &f;
  }
  return nullptr;
}

// By name exactly ("yuy2", not "YUY2").
inline const Format* FormatNamed(std::string_view name) {
  for (const Format& f : kFormats) {
    if (name == f.name) return &f;
  }
  return nullptr;
}

// By a file's extension, in any case (".JPG" too).
inline const Format* FormatOfFileExtension(std::string_view extension) {
  const auto lower = [](char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
  };
  for (const Format& f : kFormats) {
    for (const char* e : f.fileExtensions) {
      if (e == nullptr || std::string_view(e).size() != extension.size()) continue;
      bool same = true;
      for (size_t i = 0; i < extension.size() && same; ++i) same = lower(extension[i]) == e[i];
      if (same) return &f;
    }
  }
  return nullptr;
}

// "yuy2, uyvy, rgb24, mjpg": the names, for a message that lists them.
inline std::string FormatNames() {
  std::string names;
  for (const Format& f : kFormats) {
    if (!names.empty()) names += ", ";
    names += f.name;
  }
  return names;
}

// The extension's code of any subtype: the table's, else the code that a
// subtype named by a four character code carries; 0 for any other.
inline uint32_t FourccOfSubtype(const Guid& subtype) {
  if (const Format* f = FormatOfSubtype(subtype)) return f->fourcc;
  Guid tail = subtype;
  tail.data1 = 0;
  return tail == kFourccSubtypeBase ? subtype.data1 : 0;
}

// The subtype of any four character code: the table's, else the one that
// carries the code; the null subtype for 0.
inline Guid SubtypeOfFourcc(uint32_t fourcc) {
  if (fourcc == 0) return kNullGuid;
  if (const Format* f = FormatOfFourcc(fourcc)) return f->subtype;
  Guid subtype = kFourccSubtypeBase;
  subtype.data1 = fourcc;
  return subtype;
}

}  // namespace lv::platform
