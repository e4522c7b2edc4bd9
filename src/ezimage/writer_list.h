// The image writers of the library and the saving built on them. The
// library object holds one list, made with it and destroyed with it; while
// it lives, any thread may save.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "ezimage/image_writer.h"
#include "platform/platform.h"

namespace lv {

class ImageWriters {
 public:
  // Creates the writers in the order BMP, JPEG, TIFF, PNG; a list that
  // could not make them (no memory) saves nothing. A save that fails says
  // why on `debug` (null: nowhere), which outlives the list.
  explicit ImageWriters(platform::DebugOutput* debug = nullptr);
  ~ImageWriters();
  ImageWriters(const ImageWriters&) = delete;
  ImageWriters& operator=(const ImageWriters&) = delete;

  // The writer whose description claims the file name's extension
  // (compared without regard to case), or null. The writer lives as long
  // as the list; to write with it, use Save.
  ImageWriter* Find(std::string_view fileName) const;

  // Writes `image` with the writer its extension selects. The writer keeps
  // its file name and its write together under its own lock, so saves on
  // several threads never swap names. False when the name is null or
  // empty, no writer claims it, the channel count is not 1, 3 or 4, or the
  // writer failed; nothing is written then.
  bool Save(const std::string& fileName, const ImageRef& image);
  bool Save(const char* fileName, const ImageRef& image);

  // Saves `image` once per set format bit, in the order 8, 16, 4, 2, as
  // base + ".jpg", ".bmp", ".png", ".tif". Other bits are ignored; an
  // empty base writes nothing. Returns the number of files written.
  int SaveForFormatBits(const std::string& base, int formatBits, const ImageRef& image);

 private:
  struct Registered {
    std::unique_ptr<ImageWriter> writer;
    // Held from setting the file name to the end of the write.
    std::mutex saving;
  };
  Registered* FindEntry(std::string_view fileName) const;

  platform::DebugOutput* const debug_;
  std::vector<std::unique_ptr<Registered>> entries_;
};

// Image format bits of a camera, served in this order.
inline constexpr int kFormatJpeg = 8;
inline constexpr int kFormatBmp = 16;
inline constexpr int kFormatPng = 4;
inline constexpr int kFormatTiff = 2;

// The number of files those bits ask SaveForFormatBits for.
int RequestedFormats(int formatBits);

}  // namespace lv
