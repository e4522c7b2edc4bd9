// The independent readers the writers' files are checked against: Pillow
// (through the system's python3), libtiff's tiffinfo and tiffdump, libpng's
// pngfix and libjpeg's djpeg. A test skips when its reader is missing.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "support/image_compare.h"

namespace lv::test {

bool HaveTool(const std::string& path);
inline const char* const kPython = "/usr/bin/python3";
inline const char* const kTiffInfo = "/usr/bin/tiffinfo";
inline const char* const kTiffDump = "/usr/bin/tiffdump";
inline const char* const kPngFix = "/usr/bin/pngfix";
inline const char* const kDjpeg = "/usr/bin/djpeg";

// Exit status and standard output (and error) of a shell command.
struct CommandResult {
  int status = -1;
  std::string output;
};
CommandResult RunCommand(const std::string& command);

// An image as a reader gave it back, top row first.
struct Decoded {
  bool ok = false;
  std::string mode;  // the reader's name for the pixel layout
  int width = 0;
  int height = 0;
  std::vector<uint8_t> samples;  // 16-bit samples low byte first
  std::string error;
};

// Pillow, which also answers whether it has python3 with PIL at all.
bool HavePillow();
Decoded ReadWithPillow(const std::string& path);
// djpeg to a PNM, parsed here.
Decoded ReadWithDjpeg(const std::string& path);
// The strips of a TIFF as libtiff reads them (tiffinfo -d), concatenated.
std::vector<uint8_t> TiffStripBytes(const std::string& path);

}  // namespace lv::test
