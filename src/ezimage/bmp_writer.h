// Windows bitmap files: uncompressed, bottom-up rows padded to four bytes,
// 8-bit grey with a grey palette, 24-bit or 32-bit colour. 16-bit images are
// reduced to the high byte of each sample.
#pragma once

#include "ezimage/image_writer.h"

namespace lv {

class BmpWriter final : public ImageWriter {
 public:
  BmpWriter() : ImageWriter("Windows bitmap (*.bmp;*.dib)") {}
  bool WriteToFile(const ImageRef& image) override;
};

}  // namespace lv
