/*
 * Holds the file name and description shared by the format writers, and the geometry check they
 * run before opening a file.
 */
#include "ezimage/image_writer.h"

namespace lv {

bool ImageWriter::SetFileName(const std::string& fileName) {
  m_fileName = fileName;
  return true;
}

std::string ImageWriter::Description() const {
  return m_description;
}

namespace writer {

bool Writable(const ImageRef& image, Channels channels) {
  if (!image) return false;
  const int c = image.Channels();
  const bool channelsTaken =
      c == 1 || c == 3 || (c == 4 && channels == Channels::kGreyColourOrFour);
  const int bits = image.BitsPerSample();
  if (!channelsTaken || (bits != 8 && bits != 16)) return false;
  if (image.Width() <= 0 || image.Height() <= 0) return false;
  // Width is positive by here, so its cast to size_t cannot wrap: 5 pixels x 3 channels x 2 bytes
  // need lines of 30 bytes or more.
  return static_cast<size_t>(image.LineBytes()) >= RowSampleBytes(image);
}

}  // namespace writer
}  // namespace lv
