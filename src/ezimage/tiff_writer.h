// Uncompressed little-endian TIFF: grey or red-green-blue, 8 or 16 bits per
// sample, in strips of about 8 KiB, top row first. The directory follows the
// pixels; its offset in the header is filled in once the file is complete.
#pragma once

#include <cstdint>
#include <memory>

#include "ezimage/image_writer.h"

namespace lv {

class TiffWriter final : public ImageWriter {
 public:
  TiffWriter() : ImageWriter("TIFF Files (*.tiff;*.tif)") {}
  bool WriteToFile(const ImageRef& image) override;

 private:
  // Converted colour rows wait here for the stream; kept from one file to
  // the next, so a save allocates no pixel memory once it has run.
  std::unique_ptr<uint8_t[]> m_staging;
  size_t m_stagingSize = 0;
};

// How a TIFF file of an image is cut into strips.
struct TiffStrips {
  int rowBytes = 0;      // L: bytes of one file row
  int rowsPerStrip = 0;  // N
  int count = 0;         // K
  int64_t fileSize = 0;  // the whole file, directory included
  int64_t tablesAt = 0;  // where the strip tables start (after the pixels)
};

// The strip layout, or false when the image cannot be written as TIFF by
// this writer: a row of 65536 bytes or more (strip byte counts are 16-bit)
// or a file past the 32-bit offsets.
bool PlanTiffStrips(int width, int height, int channels, int bitsPerSample, TiffStrips* plan);

}  // namespace lv
