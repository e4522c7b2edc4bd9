// PNG files through the system's libpng, tuned for speed over size: the Sub
// filter only, compression level 1, Huffman coding only. Grey, RGB or RGBA,
// 8 or 16 bits per sample (16-bit samples most significant byte first, as
// PNG wants), top row first.
#pragma once

#include "ezimage/image_writer.h"

namespace lv {

class PngWriter final : public ImageWriter {
 public:
  PngWriter() : ImageWriter("Portable Network Graphics files (*.png)") {}
  bool WriteToFile(const ImageRef& image) override;
};

}  // namespace lv
