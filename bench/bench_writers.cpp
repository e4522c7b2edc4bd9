// The four image writers on a full-HD colour frame, each compared with its
// peer doing the same work: BMP and TIFF beside one fwrite of the very
// bytes of the file the writer makes (the least any writer can do), PNG
// and JPEG beside the same library called the plainest way with the same
// settings and the same input, blue-green-red rows from the last memory
// row up, and a memcpy of the frame. Before the timing each pair's files
// are read back: the same bytes for BMP and TIFF, the same pixels for PNG
// (the frame's own) and JPEG. Files go to a fresh temporary directory and
// are overwritten in place on every run.
#include <benchmark/benchmark.h>
#include <jpeglib.h>
#include <png.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "ezimage/bmp_writer.h"
#include "ezimage/jpeg_writer.h"
#include "ezimage/png_writer.h"
#include "ezimage/tiff_writer.h"
#include "imaging/frame_header.h"
#include "mjpg/jpeg_maker.h"
#include "scratch.h"
#include "support/compare.h"

namespace {

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;
constexpr int kRowBytes = kWidth * 3;

// A camera-like frame: smooth colour gradients with a little noise, bottom
// row first, blue-green-red.
struct Frame {
  Frame() : pixels(static_cast<size_t>(kRowBytes) * kHeight) {
    lv::FillFrameHeader(&header, kWidth, kHeight, 3, 8, 512, 0, 0, 1);
    uint32_t state = 7;
    for (int y = 0; y < kHeight; ++y) {
      for (int x = 0; x < kWidth; ++x) {
        state = state * 1664525u + 1013904223u;
        const int noise = static_cast<int>(state >> 29);
        uint8_t* p = &pixels[static_cast<size_t>(y) * kRowBytes + 3 * x];
        p[0] = static_cast<uint8_t>((x * 255 / kWidth + noise) & 255);
        p[1] = static_cast<uint8_t>((y * 255 / kHeight + noise) & 255);
        p[2] = static_cast<uint8_t>(((x + y) / 12 + noise) & 255);
      }
    }
  }
  lv::ImageRef Ref() { return lv::ImageRef{&header, pixels.data()}; }
  HdFrameHeader header{};
  std::vector<uint8_t> pixels;
};

Frame& TheFrame() {
  static Frame frame;
  return frame;
}

using lv::bench::Scratch;

// The bytes of the file `Writer` makes of the frame.
template <typename Writer>
const std::vector<uint8_t>& FileBytes(const char* name) {
  static const std::vector<uint8_t> bytes = [name] {
    Writer writer;
    const std::string path = Scratch(name);
    writer.SetFileName(path);
    std::vector<uint8_t> file;
    if (!writer.WriteToFile(TheFrame().Ref())) return file;
    std::FILE* in = std::fopen(path.c_str(), "rb");
    if (in == nullptr) return file;
    uint8_t block[65536];
    size_t n;
    while ((n = std::fread(block, 1, sizeof block, in)) > 0)
      file.insert(file.end(), block, block + n);
    std::fclose(in);
    return file;
  }();
  return bytes;
}

// One unbuffered fwrite of the bytes, as the writers' stream does its writes.
bool RawFwrite(const std::vector<uint8_t>& bytes, const std::string& path) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) return false;
  std::setvbuf(file, nullptr, _IONBF, 0);
  const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
  return std::fclose(file) == 0 && written;
}

// libpng the way its manual shows: an array of row addresses and
// png_write_image, with the writer's settings and its blue-green-red input.
bool PlainLibpng(const std::string& path) {
  Frame& frame = TheFrame();
  static const std::vector<png_bytep> rows = [&frame] {
    std::vector<png_bytep> r(kHeight);
    for (int i = 0; i < kHeight; ++i) {
      r[i] = frame.pixels.data() + static_cast<size_t>(kHeight - 1 - i) * kRowBytes;
    }
    return r;
  }();
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) return false;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  bool written = false;
  if (setjmp(png_jmpbuf(png)) == 0) {
    png_init_io(png, file);
    png_set_filter(png, 0, PNG_FILTER_SUB);
    png_set_compression_level(png, 1);
    png_set_compression_strategy(png, 2);
    png_set_IHDR(png, info, kWidth, kHeight, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    png_set_bgr(png);
    png_write_image(png, const_cast<png_bytepp>(rows.data()));
    png_write_end(png, info);
    written = true;
  }
  png_destroy_write_struct(&png, &info);
  return std::fclose(file) == 0 && written;
}

// libjpeg the way its example shows, fed the frame's own rows: blue-green-
// red (the library's extended colour space), last memory row first;
// quality 95, baseline.
bool PlainLibjpeg(const std::string& path) {
  Frame& frame = TheFrame();
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) return false;
  jpeg_compress_struct info{};
  jpeg_error_mgr errors{};
  info.err = jpeg_std_error(&errors);
  jpeg_create_compress(&info);
  jpeg_stdio_dest(&info, file);
  info.image_width = kWidth;
  info.image_height = kHeight;
  info.input_components = 3;
#ifdef JCS_EXTENSIONS
  info.in_color_space = JCS_EXT_BGR;
#else
  info.in_color_space = JCS_RGB;
#endif
  jpeg_set_defaults(&info);
  jpeg_set_quality(&info, 95, TRUE);
  jpeg_start_compress(&info, TRUE);
  while (info.next_scanline < info.image_height) {
    JSAMPROW row =
        frame.pixels.data() + static_cast<size_t>(kHeight - 1 - info.next_scanline) * kRowBytes;
    jpeg_write_scanlines(&info, &row, 1);
  }
  jpeg_finish_compress(&info);
  jpeg_destroy_compress(&info);
  return std::fclose(file) == 0;
}

std::vector<uint8_t> ReadFile(const std::string& path) {
  std::vector<uint8_t> file;
  std::FILE* in = std::fopen(path.c_str(), "rb");
  if (in == nullptr) return file;
  uint8_t block[65536];
  size_t n;
  while ((n = std::fread(block, 1, sizeof block, in)) > 0)
    file.insert(file.end(), block, block + n);
  std::fclose(in);
  return file;
}

// The pixels of a PNG file as blue-green-red rows, top row first; empty
// when it cannot be read.
std::vector<uint8_t> ReadPng(const std::string& path) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (png_image_begin_read_from_file(&image, path.c_str()) == 0) return {};
  image.format = PNG_FORMAT_BGR;
  std::vector<uint8_t> pixels(PNG_IMAGE_SIZE(image));
  if (png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr) == 0) return {};
  if (image.width != kWidth || image.height != kHeight) return {};
  return pixels;
}

// The pixels of a JPEG file as libjpeg decodes them; empty when it cannot.
std::vector<uint8_t> ReadJpeg(const std::string& path) {
  const std::vector<uint8_t> file = ReadFile(path);
  if (file.empty()) return {};
  jpeg_decompress_struct info{};
  lv::mjpg::testing::LibjpegError error;
  info.err = jpeg_std_error(&error.manager);
  error.manager.error_exit = lv::mjpg::testing::LibjpegErrorExit;
  std::vector<uint8_t> pixels;
  if (setjmp(error.jump)) {
    jpeg_destroy_decompress(&info);
    return {};
  }
  jpeg_create_decompress(&info);
  jpeg_mem_src(&info, file.data(), static_cast<unsigned long>(file.size()));
  jpeg_read_header(&info, TRUE);
  jpeg_start_decompress(&info);
  const size_t rowBytes = static_cast<size_t>(info.output_width) * info.output_components;
  pixels.resize(rowBytes * info.output_height);
  while (info.output_scanline < info.output_height) {
    JSAMPROW row = pixels.data() + info.output_scanline * rowBytes;
    jpeg_read_scanlines(&info, &row, 1);
  }
  jpeg_finish_decompress(&info);
  jpeg_destroy_decompress(&info);
  return pixels;
}

// The frame's rows top row first, as a PNG holds them.
std::vector<uint8_t> TopDownFrame() {
  const Frame& frame = TheFrame();
  std::vector<uint8_t> rows(frame.pixels.size());
  for (int y = 0; y < kHeight; ++y) {
    std::memcpy(rows.data() + static_cast<size_t>(y) * kRowBytes,
                frame.pixels.data() + static_cast<size_t>(kHeight - 1 - y) * kRowBytes, kRowBytes);
  }
  return rows;
}

enum class Format { kBmp, kTiff, kPng, kJpeg };

template <typename Writer>
lv::bench::Comparison WriterComparison(Format format, const char* extension) {
  struct Files {
    Writer writer;
    std::string own, peer;
    bool ownWritten = false, peerWritten = false;
  };
  auto files = std::make_shared<Files>();
  files->own = Scratch(std::string("library.") + extension);
  files->peer = Scratch(std::string("peer.") + extension);
  files->writer.SetFileName(files->own);
  lv::bench::Comparison c;
  c.project = {"library",
               [files] { files->ownWritten = files->writer.WriteToFile(TheFrame().Ref()); }};
  switch (format) {
    case Format::kBmp:
    case Format::kTiff: {
      const std::vector<uint8_t>* bytes = format == Format::kBmp
                                              ? &FileBytes<lv::BmpWriter>("copy-source.bmp")
                                              : &FileBytes<lv::TiffWriter>("copy-source.tif");
      c.peers.push_back(
          {"fwrite", [files, bytes] { files->peerWritten = RawFwrite(*bytes, files->peer); }});
      c.check = [files, bytes]() -> std::string {
        if (!files->ownWritten || !files->peerWritten || bytes->empty())
          return "a file not written";
        const std::vector<uint8_t> own = ReadFile(files->own);
        const std::vector<uint8_t> peer = ReadFile(files->peer);
        if (own.size() != peer.size()) return "the files are of different sizes";
        return lv::bench::CompareBytes(own.data(), peer.data(), own.size(), 0, "the files");
      };
      break;
    }
    case Format::kPng:
      c.peers.push_back({"libpng", [files] { files->peerWritten = PlainLibpng(files->peer); }});
      c.check = [files]() -> std::string {
        if (!files->ownWritten || !files->peerWritten) return "a file not written";
        const std::vector<uint8_t> own = ReadPng(files->own), peer = ReadPng(files->peer);
        const std::vector<uint8_t> frame = TopDownFrame();
        if (own.size() != frame.size() || peer.size() != frame.size()) return "a PNG not read back";
        std::string difference =
            lv::bench::CompareBytes(own.data(), frame.data(), frame.size(), 0, "the writer's PNG");
        if (difference.empty())
          difference =
              lv::bench::CompareBytes(peer.data(), frame.data(), frame.size(), 0, "libpng's PNG");
        return difference;
      };
      break;
    case Format::kJpeg:
      c.peers.push_back({"libjpeg", [files] { files->peerWritten = PlainLibjpeg(files->peer); }});
      c.check = [files]() -> std::string {
        if (!files->ownWritten || !files->peerWritten) return "a file not written";
        const std::vector<uint8_t> own = ReadJpeg(files->own), peer = ReadJpeg(files->peer);
        if (own.size() != TheFrame().pixels.size() || own.size() != peer.size())
          return "a JPEG not read back at the frame's size";
        return lv::bench::CompareBytes(own.data(), peer.data(), own.size(), 0,
                                       "the JPEGs' decoded pixels");
      };
      break;
  }
  c.memcpy = lv::bench::FrameMemcpy(TheFrame().pixels.size());
  return c;
}

const bool kRegistered = [] {
  lv::bench::RegisterComparison("tiff:write", [](std::string*) {
    return WriterComparison<lv::TiffWriter>(Format::kTiff, "tif");
  });
  lv::bench::RegisterComparison("bmp:write", [](std::string*) {
    return WriterComparison<lv::BmpWriter>(Format::kBmp, "bmp");
  });
  lv::bench::RegisterComparison("png:write", [](std::string*) {
    return WriterComparison<lv::PngWriter>(Format::kPng, "png");
  });
  lv::bench::RegisterComparison("jpeg:write", [](std::string*) {
    return WriterComparison<lv::JpegWriter>(Format::kJpeg, "jpg");
  });
  return true;
}();

}  // namespace
