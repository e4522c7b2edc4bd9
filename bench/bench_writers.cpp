// The four image writers on a full-HD colour frame, each beside its peer
// doing the same work: BMP and TIFF beside one fwrite of the very bytes of
// the file the writer makes (the least any writer can do), PNG and JPEG
// beside the same library called the plainest way with the same settings
// and the same input, blue-green-red rows from the last memory row up, and
// a memcpy of the frame. Files go to a fresh temporary directory and are
// overwritten in place on every iteration.

#include <benchmark/benchmark.h>
#include <jpeglib.h>
#include <png.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "ezimage/bmp_writer.h"
#include "ezimage/jpeg_writer.h"
#include "ezimage/png_writer.h"
#include "ezimage/tiff_writer.h"
#include "imaging/frame_header.h"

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

// The benchmark's own directory, removed with its files at exit.
struct ScratchDirectory {
  ScratchDirectory() {
    path = (std::filesystem::temp_directory_path() / "lv_bench_writers_XXXXXX").string();
    if (mkdtemp(path.data()) == nullptr) std::abort();
  }
  ~ScratchDirectory() {
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
  }
  std::string path;
};

std::string Scratch(const char* name) {
  static const ScratchDirectory dir;
  return dir.path + "/" + name;
}

void SetBytes(benchmark::State& state) {
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kRowBytes * kHeight);
}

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
void RawFwrite(benchmark::State& state, const std::vector<uint8_t>& bytes, const char* name) {
  if (bytes.empty()) {
    state.SkipWithError("no file to copy");
    return;
  }
  const std::string path = Scratch(name);
  for (auto _ : state) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    std::setvbuf(file, nullptr, _IONBF, 0);
    std::fwrite(bytes.data(), 1, bytes.size(), file);
    std::fclose(file);
  }
  SetBytes(state);
}
void RawFwriteBmp(benchmark::State& state) {
  RawFwrite(state, FileBytes<lv::BmpWriter>("copy-source.bmp"), "raw.bmp");
}
void RawFwriteTiff(benchmark::State& state) {
  RawFwrite(state, FileBytes<lv::TiffWriter>("copy-source.tif"), "raw.tif");
}

void Memcpy(benchmark::State& state) {
  const std::vector<uint8_t>& from = TheFrame().pixels;
  std::vector<uint8_t> to(from.size());
  for (auto _ : state) {
    std::memcpy(to.data(), from.data(), from.size());
    benchmark::ClobberMemory();
  }
  SetBytes(state);
}

template <typename Writer>
void WriterBench(benchmark::State& state, const char* name) {
  Frame& frame = TheFrame();
  Writer writer;
  writer.SetFileName(Scratch(name));
  for (auto _ : state) {
    if (!writer.WriteToFile(frame.Ref())) state.SkipWithError("write failed");
  }
  SetBytes(state);
}

void BmpWriter(benchmark::State& state) {
  WriterBench<lv::BmpWriter>(state, "frame.bmp");
}
void TiffWriter(benchmark::State& state) {
  WriterBench<lv::TiffWriter>(state, "frame.tif");
}
void PngWriter(benchmark::State& state) {
  WriterBench<lv::PngWriter>(state, "frame.png");
}
void JpegWriter(benchmark::State& state) {
  WriterBench<lv::JpegWriter>(state, "frame.jpg");
}

// libpng the way its manual shows: an array of row addresses and
// png_write_image, with the writer's settings and its blue-green-red input.
void PlainLibpng(benchmark::State& state) {
  Frame& frame = TheFrame();
  const std::string path = Scratch("plain.png");
  std::vector<png_bytep> rows(kHeight);
  for (int i = 0; i < kHeight; ++i) {
    rows[i] = frame.pixels.data() + static_cast<size_t>(kHeight - 1 - i) * kRowBytes;
  }
  for (auto _ : state) {
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (setjmp(png_jmpbuf(png)) == 0) {
      png_init_io(png, file);
      png_set_filter(png, 0, PNG_FILTER_SUB);
      png_set_compression_level(png, 1);
      png_set_compression_strategy(png, 2);
      png_set_IHDR(png, info, kWidth, kHeight, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                   PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
      png_write_info(png, info);
      png_set_bgr(png);
      png_write_image(png, rows.data());
      png_write_end(png, info);
    } else {
      state.SkipWithError("libpng failed");
    }
    png_destroy_write_struct(&png, &info);
    std::fclose(file);
  }
  SetBytes(state);
}

// libjpeg the way its example shows, fed the frame's own rows: blue-green-
// red (the library's extended colour space), last memory row first;
// quality 95, baseline.
void PlainLibjpeg(benchmark::State& state) {
  Frame& frame = TheFrame();
  const std::string path = Scratch("plain.jpg");
  for (auto _ : state) {
    jpeg_compress_struct info{};
    jpeg_error_mgr errors{};
    info.err = jpeg_std_error(&errors);
    jpeg_create_compress(&info);
    std::FILE* file = std::fopen(path.c_str(), "wb");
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
    std::fclose(file);
  }
  SetBytes(state);
}

// The machine is shared, so beside the median the fastest repetition is
// reported: the one least disturbed by other work.
double Fastest(const std::vector<double>& times) {
  return *std::min_element(times.begin(), times.end());
}

}  // namespace

BENCHMARK(Memcpy)->Unit(benchmark::kMillisecond)->UseRealTime()->ComputeStatistics("min", Fastest);
BENCHMARK(RawFwriteBmp)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->ComputeStatistics("min", Fastest);
BENCHMARK(RawFwriteTiff)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->ComputeStatistics("min", Fastest);
BENCHMARK(BmpWriter)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->ComputeStatistics("min", Fastest);
BENCHMARK(TiffWriter)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->ComputeStatistics("min", Fastest);
BENCHMARK(PlainLibpng)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->ComputeStatistics("min", Fastest);
BENCHMARK(PngWriter)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->ComputeStatistics("min", Fastest);
BENCHMARK(PlainLibjpeg)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->ComputeStatistics("min", Fastest);
BENCHMARK(JpegWriter)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->ComputeStatistics("min", Fastest);
