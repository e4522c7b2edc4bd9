// The image writer: one object per file format, shared by every camera.
// Images arrive as frame headers with their pixels: rows `lineBytes` apart,
// the first memory row the bottom of the picture, samples of a pixel in the
// order blue, green, red (and a fourth), 16-bit samples little-endian.
#pragma once

#include <string>
#include <utility>

#include "imaging/frame_header.h"

namespace lv {

class ImageWriter {
 public:
  explicit ImageWriter(std::string description) : m_description(std::move(description)) {}
  virtual ~ImageWriter() = default;
  ImageWriter(const ImageWriter&) = delete;
  ImageWriter& operator=(const ImageWriter&) = delete;

  // Stores the name the next WriteToFile writes to; always true.
  virtual bool SetFileName(const std::string& fileName);
  // Writes `image` to the stored name. True when a complete file was
  // written; on false no file of this writer's making is left behind and
  // an earlier file of that name is as it was.
  virtual bool WriteToFile(const ImageRef& image) = 0;
  // The format's name with its file-name patterns, e.g. "Name (*.a;*.b)".
  virtual std::string Description() const;

 protected:
  const std::string& FileName() const { return m_fileName; }

 private:
  std::string m_description;
  std::string m_fileName;
};

namespace writer {

// Which channel counts a writer takes.
enum class Channels { kGreyOrColour, kGreyColourOrFour };

// The geometry every writer relies on: pixels present, at least one pixel,
// a channel count the writer takes, 8 or 16 bits per sample, and rows in
// memory at least as long as the samples they must hold (so no row is read
// past its end or into the next one).
bool Writable(const ImageRef& image, Channels channels);

// Bytes of the samples of one memory row.
inline size_t RowSampleBytes(const ImageRef& image) {
  return static_cast<size_t>(image.Width()) * image.Channels() * (image.BitsPerSample() / 8);
}

}  // namespace writer
}  // namespace lv
