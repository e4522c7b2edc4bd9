// Media types of the video world: the camera's formats, how they
// are named in the event log, and how types are compared in negotiation.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/video.h"

namespace lv::system {

using platform::Guid;
using platform::MediaType;

// "YUY2", "UYVY", "RGB24", "MJPG", else the identifier in braces.
std::string SubtypeName(const Guid& subtype);
// "yuy2", "uyvy", "rgb24", "mjpg": the names settings give the formats.
std::optional<Guid> SubtypeFromName(std::string_view name);
bool IsCameraSubtype(const Guid& subtype);

// A complete video type with a video-info format block.
MediaType MakeVideoType(const Guid& subtype, int width, int height, int fps);
// Bytes of one frame of a raw subtype; for MJPG the largest frame allowed.
size_t FrameBytes(const Guid& subtype, int width, int height);

// Whether `type` fits `pattern`: null fields of the pattern (major type,
// subtype) match anything; a pattern's format block must match in size.
bool TypeMatches(const MediaType& type, const MediaType& pattern);

std::string Narrow16(const std::u16string& text);

}  // namespace lv::system
