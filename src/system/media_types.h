// Media types of the video world: how the camera's formats (the table of
// platform/formats.h) are named in the event log, and how types are
// made and compared in negotiation.
#pragma once

#include <string>

#include "platform/video.h"

namespace lv::system {

using platform::Guid;
using platform::MediaType;

// "YUY2", "UYVY", "RGB24", "MJPG", "any" for the null subtype, else the
// identifier in braces.
std::string SubtypeName(const Guid& subtype);

// A complete video type with a video-info format block.
MediaType MakeVideoType(const Guid& subtype, int width, int height, int fps);
// Bytes of one frame of a raw subtype; for MJPG the largest frame allowed.
size_t FrameBytes(const Guid& subtype, int width, int height);

// Whether `type` fits `pattern`: null fields of the pattern (major type,
// subtype) match anything; a pattern's format block must match in size.
bool TypeMatches(const MediaType& type, const MediaType& pattern);

std::string Narrow16(const std::u16string& text);

}  // namespace lv::system
