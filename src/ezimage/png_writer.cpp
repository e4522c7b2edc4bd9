#include "ezimage/png_writer.h"

#include <csetjmp>
#include <cstring>

#include <png.h>

#include "ezimage/output_stream.h"

namespace lv {
namespace {

constexpr int kCompressionLevel = 1;
constexpr int kHuffmanOnly = 2;

// The byte test: a stored 32-bit integer whose bytes are 0, 1, 2, 3 from
// the least significant up starts with 0 on a little-endian host.
bool LittleEndianHost() {
  const uint32_t probe = 0x03020100u;
  uint8_t first = 0xFF;
  std::memcpy(&first, &probe, 1);
  return first == 0;
}

int ColourType(int channels) {
  if (channels == 1) return PNG_COLOR_TYPE_GRAY;
  if (channels == 3) return PNG_COLOR_TYPE_RGB;
  return PNG_COLOR_TYPE_RGB_ALPHA;
}

// The library's bytes go through the output stream, so the file is made
// like the other formats' and appears under its name only once whole.
void WriteToStream(png_structp png, png_bytep data, size_t length) {
  auto* stream = static_cast<OutputStream*>(png_get_io_ptr(png));
  // The library hands over a chunk at a time: a few kilobytes.
  stream->WriteBytes(data, static_cast<int>(length));
  if (stream->Failed()) png_error(png, "Write Error");
}

void FlushStream(png_structp /*png*/) {}

// Everything between the jump target and the last library call lives here,
// with nothing that needs a destructor, so that a library error jumping
// back skips no cleanup.
bool Encode(png_structp png, png_infop info, OutputStream* stream, const ImageRef& image) {
  if (setjmp(png_jmpbuf(png)) != 0) return false;
  png_set_write_fn(png, stream, WriteToStream, FlushStream);
  png_set_filter(png, 0, PNG_FILTER_SUB);
  png_set_compression_level(png, kCompressionLevel);
  png_set_compression_strategy(png, kHuffmanOnly);
  png_set_IHDR(png, info, static_cast<png_uint_32>(image.Width()),
               static_cast<png_uint_32>(image.Height()), image.BitsPerSample(),
               ColourType(image.Channels()), PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  png_set_bgr(png);
  if (LittleEndianHost()) png_set_swap(png);
  // Row by row, last memory row first: the same file as handing the
  // library an array of row addresses, without building one.
  for (int y = image.Height() - 1; y >= 0; --y) png_write_row(png, image.Row(y));
  png_write_end(png, info);
  return true;
}

}  // namespace

bool PngWriter::WriteToFile(const ImageRef& image) {
  if (!writer::Writable(image, writer::Channels::kGreyColourOrFour)) return false;
  if (FileName().empty()) return false;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  if (png == nullptr) return false;
  png_infop info = png_create_info_struct(png);
  if (info == nullptr) {
    png_destroy_write_struct(&png, nullptr);
    return false;
  }
  OutputStream stream;
  if (!stream.Open(FileName())) {
    png_destroy_write_struct(&png, &info);
    return false;
  }
  const bool ok = Encode(png, info, &stream, image);
  png_destroy_write_struct(&png, &info);
  if (!ok) {
    stream.Discard();
    return false;
  }
  return stream.Close();
}

}  // namespace lv
