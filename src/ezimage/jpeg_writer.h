// Baseline JPEG files at quality 95 through the system's libjpeg: grey or
// colour, top row first. 16-bit images are reduced to their high bytes.
#pragma once

#include "ezimage/image_writer.h"

namespace lv {

class JpegWriter final : public ImageWriter {
 public:
  JpegWriter() : ImageWriter("JPEG files (*.jpeg;*.jpg;*.jpe)") {}
  bool WriteToFile(const ImageRef& image) override;
};

}  // namespace lv
